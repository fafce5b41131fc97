# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(nimbrel_gui PRIVATE
  window/cityrows.cpp window/cityrows.h
  window/form1.cpp window/form1.h
  window/frmabout.cpp window/frmabout.h
  window/imagedownload.cpp window/imagedownload.h
  window/report.cpp window/report.h
  window/updatecycle.cpp window/updatecycle.h
)
