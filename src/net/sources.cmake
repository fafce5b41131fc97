# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(nimbrel_core PRIVATE
  net/htmltext.cpp net/htmltext.h
  net/dottedaddress.cpp net/dottedaddress.h
)
