# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(nimbrel_core PRIVATE
  images/imageproducts.cpp images/imageproducts.h
)
