# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(nimbrel_gui PRIVATE
  catalogue/stationtree.cpp catalogue/stationtree.h
)
