# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(nimbrel_core PRIVATE
  prefs/preferences.cpp prefs/preferences.h
  prefs/intervaltext.cpp prefs/intervaltext.h
  prefs/commandline.cpp prefs/commandline.h
  prefs/settingsfile.cpp prefs/settingsfile.h
  prefs/runfolder.cpp prefs/runfolder.h
)
target_sources(nimbrel_gui PRIVATE
  prefs/options.cpp prefs/options.h
  prefs/radioaccessible.cpp prefs/radioaccessible.h
  prefs/wxprefs.cpp prefs/wxprefs.h
  prefs/stationtree.cpp prefs/stationtree.h
  prefs/stationplaces.cpp prefs/stationplaces.h
)
# Written by scripts/make-station-table from the gateway's station table.
qt_add_resources(nimbrel_gui stationplaces PREFIX /prefs BASE prefs FILES prefs/stationplaces.tsv)
