# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(nimbrel_core PRIVATE
  net/dottedaddress.cpp net/dottedaddress.h
  net/errorlog.cpp net/errorlog.h
)
target_sources(nimbrel_net PRIVATE
  net/dssocket.cpp net/dssocket.h
  net/gatewaystarter.cpp net/gatewaystarter.h
  net/moddssock.cpp net/moddssock.h
)
