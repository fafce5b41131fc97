# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(nimbrel_core PRIVATE
  images/scrolllayout.cpp images/scrolllayout.h
)
target_sources(nimbrel_gui PRIVATE
  images/imagesmenu.cpp images/imagesmenu.h
  images/viewer.cpp images/viewer.h
)
