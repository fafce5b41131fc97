# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(nimbrel_core PRIVATE
  app/appstate.cpp app/appstate.h
  app/seams.cpp app/seams.h
  app/commandline.cpp app/commandline.h
  app/settingsfile.cpp app/settingsfile.h
  app/autostart.cpp app/autostart.h
  app/eventwait.cpp app/eventwait.h
  app/traytip.cpp app/traytip.h
)
target_sources(nimbrel_gui PRIVATE
  app/printseam.cpp app/printseam.h
  app/form1.cpp app/form1.h
  app/report.cpp app/report.h
  app/desktopseams.cpp app/desktopseams.h
  app/taskbar.cpp app/taskbar.h
  app/twips.cpp app/twips.h
  app/appicon.cpp app/appicon.h
  app/frmabout.cpp app/frmabout.h
  app/warningnotifier.cpp app/warningnotifier.h
)
# The proxy of the desktop's notification service, made from its interface.
set_source_files_properties(app/org.freedesktop.Notifications.xml PROPERTIES
  CLASSNAME NotificationsProxy NO_NAMESPACE ON)
qt_add_dbus_interface(notifications_proxy app/org.freedesktop.Notifications.xml notificationsproxy)
target_sources(nimbrel_gui PRIVATE ${notifications_proxy})
target_include_directories(nimbrel_gui PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(nimbrel_gui PUBLIC Qt6::DBus)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(nimbrel_gui PRIVATE PkgConfig::XCB)
