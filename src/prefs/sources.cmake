# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(nimbrel_core PRIVATE
  prefs/preferences.cpp prefs/preferences.h
)
target_sources(nimbrel_core PRIVATE
  prefs/intervaltext.cpp prefs/intervaltext.h
)
target_sources(nimbrel_gui PRIVATE
  prefs/options.cpp prefs/options.h
  prefs/wxprefs.cpp prefs/wxprefs.h
)
