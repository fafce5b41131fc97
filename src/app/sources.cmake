# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(nimbrel_core PRIVATE
  app/appstate.cpp app/appstate.h
  app/seams.cpp app/seams.h
  app/hourlyparser.cpp app/hourlyparser.h
)
target_sources(nimbrel_gui PRIVATE
  app/printseam.cpp app/printseam.h
)
