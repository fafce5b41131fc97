# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(nimbrel_core PRIVATE
  base/appstate.cpp base/appstate.h
  base/eventwait.cpp base/eventwait.h
  base/seams.cpp base/seams.h
)
target_sources(nimbrel_gui PRIVATE
  base/modalwindows.cpp base/modalwindows.h
  base/printseam.cpp base/printseam.h
  base/twips.cpp base/twips.h
)
