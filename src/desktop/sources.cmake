# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(nimbrel_core PRIVATE
  desktop/autostart.cpp desktop/autostart.h
  desktop/traytip.cpp desktop/traytip.h
)
target_sources(nimbrel_gui PRIVATE
  desktop/announcedwarnings.cpp desktop/announcedwarnings.h
  desktop/appicon.cpp desktop/appicon.h
  desktop/desktopseams.cpp desktop/desktopseams.h
  desktop/taskbar.cpp desktop/taskbar.h
  desktop/temperatureicon.cpp desktop/temperatureicon.h
  desktop/trayicon.cpp desktop/trayicon.h
  desktop/warningnotifier.cpp desktop/warningnotifier.h
)
# The proxy of the desktop's notification service, made from its interface.
set_source_files_properties(desktop/org.freedesktop.Notifications.xml PROPERTIES
  CLASSNAME NotificationsProxy NO_NAMESPACE ON)
qt_add_dbus_interface(notifications_proxy desktop/org.freedesktop.Notifications.xml notificationsproxy)
target_sources(nimbrel_gui PRIVATE ${notifications_proxy})
target_include_directories(nimbrel_gui PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(nimbrel_gui PUBLIC Qt6::DBus)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(nimbrel_gui PRIVATE PkgConfig::XCB)
