// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/imageproducts.h"

// Holds the fixed table of weather images and answers path questions from it. The table is built
// on first use and then handed out by const reference, so callers share one unchanging list. Its
// order is the menu order, which the path list keeps. A path is not stored separately: it is cut
// from the request line each time, so the paths offered and the titles found for them cannot drift
// apart from what is sent to the server.
const QList<ImageProduct> &imageProducts()
{
    // Each product row holds its submenu by value, so all rows of one submenu carry the same
    // caption and object name.
    static const ImageSubmenu east{QStringLiteral("GOES &East Satellite"),
                                   QStringLiteral("mnuGoesEast")};
    // "Goes" in lower case is how the west menu has always been captioned.
    static const ImageSubmenu west{QStringLiteral("Goes &West Satellite"),
                                   QStringLiteral("mnuGoesWest")};
    static const ImageSubmenu radar{QStringLiteral("Weather &Radar"), QStringLiteral("mnuRadar")};
    static const ImageSubmenu surface{QStringLiteral("&Surface Weather Maps"),
                                      QStringLiteral("mnuSurface")};
    static const ImageSubmenu upper{QStringLiteral("&Upper Air Weather maps"),
                                    QStringLiteral("mnuUpperAir")};
    // Surface items say "Plot" while their titles say "Map"; "&New England" and "&Northwest"
    // share the access key N. Both are kept as users know them.
    static const QList<ImageProduct> products = {
        {east, "mnuVisible", "&Visible", "GOES East Visible image",
         "GET /satellite/sat_vis_east.gif"},
        {east, "mnuInfrared", "&Infrared", "GOES East Infrared image",
         "GET /satellite/sat_ir_east.gif"},
        {east, "mnuWV", "&Water Vapor", "GOES East Water Vapor image",
         "GET /satellite/sat_wv_east.gif"},
        {west, "mnuWVIS", "&Visible", "GOES West Visible image", "GET /satellite/sat_vis_west.gif"},
        {west, "mnuWIR", "&Infrared", "GOES West Infrared image", "GET /satellite/sat_ir_west.gif"},
        {west, "mnuWWV", "&Water Vapor", "GOES West Water Vapor image",
         "GET /satellite/sat_wv_west.gif"},
        {radar, "mnuNational", "&National Composite", "National Composite Radar image",
         "GET /radar/rad_comp.gif"},
        {surface, "mnusfc", "&US Surface Plot", "US Surface Map", "GET /surface/sfc_map.gif"},
        {surface, "mnuNE", "&New England Surface Plot", "New England Surface Map",
         "GET /surface/sfc_ne.gif"},
        {surface, "mnuMA", "Mid &Atlantic Surface Plot", "Mid Atlantic Surface Map",
         "GET /surface/sfc_at.gif"},
        {surface, "mnuSE", "&Southeast Surface Plot", "Southeast Surface Map",
         "GET /surface/sfc_se.gif"},
        {surface, "mnuMW", "&Midwest Surface Plot", "Midwest Surface Map",
         "GET /surface/sfc_mw.gif"},
        {surface, "mnuSP", "Southern &Plains Surface Plot", "Southern Plains Surface Map",
         "GET /surface/sfc_sp.gif"},
        {surface, "mnuNW", "&Northwest Surface Plot", "Northwest Surface Map",
         "GET /surface/sfc_nw.gif"},
        {surface, "mnuSW", "South&West Surface Plot", "Southwest Surface Map",
         "GET /surface/sfc_sw.gif"},
        {upper, "mnu850", "&850 MB", "850 MB Map", "GET /upper_air/ua_850_comp.gif"},
        {upper, "mnu700", "&700 MB", "700 MB Map", "GET /upper_air/ua_700_comp.gif"},
        {upper, "mnu500", "&500 MB", "500 MB Map", "GET /upper_air/ua_500_comp.gif"},
        {upper, "mnu300", "&300 MB", "300 MB Map", "GET /upper_air/ua_300_comp.gif"},
        {upper, "mnu200", "&200 MB", "200 MB Map", "GET /upper_air/ua_200_comp.gif"},
    };
    // The reference stays good for the rest of the run because the list is static; a row added
    // above also joins the paths and titles.
    return products;
}

namespace {

QString pathOf(const ImageProduct &product)
{
    // The four characters dropped are the method and its blank, so a request line must begin with
    // exactly these: "GET /radar/rad_comp.gif" gives "/radar/rad_comp.gif".
    return product.requestLine.mid(4);  // after "GET "
}

}  // namespace

QStringList productImagePaths()
{
    QStringList out;
    for (const ImageProduct &p : imageProducts())
        out << pathOf(p);
    return out;
}

QString productImageTitle(const QString &path)
{
    // The comparison is exact and case-sensitive, and the first match wins; of two rows with the
    // same path only the earlier title would show.
    for (const ImageProduct &p : imageProducts())
        if (pathOf(p) == path)
            return p.title;
    return QString();
}
