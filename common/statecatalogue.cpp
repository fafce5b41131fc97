// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/statecatalogue.h"

#include <initializer_list>

namespace {

// Builds the fixed list of states with their station names and finds a state in it by name or
// code. The list is built once, on the first call, and then only read, so both searches work on
// the same entries and a pointer they return stays good for the rest of the run. The order of the
// calls below is significant: it gives each state its key. The city texts are search words as well
// as labels, because parseHourlyText looks for a name letter for letter, apart from case, in the
// page.
QList<StateEntry> buildCatalogue()
{
    QList<StateEntry> states;
    // One slot for each of the 49 calls below, so the appends need not grow the list; the number
    // is only a size hint, and a further state would still be added.
    states.reserve(49);
    // Keys follow the order of adding: "S1" for the first state, "S49" for the last.
    const auto add = [&states](const char *name, const char *code,
                               std::initializer_list<const char *> cities) {
        StateEntry e;
        // The size is read before the append, so the first state sees 0 and gets "S1", and Alaska
        // at the end sees 48 and gets "S49". Inserting or moving a call renumbers the states after
        // it.
        e.key = QStringLiteral("S") + QString::number(states.size() + 1);
        e.name = QString::fromLatin1(name);
        e.code = QString::fromLatin1(code);
        e.cities.reserve(qsizetype(cities.size()));
        // Cities keep the order in which they are written, and nothing here sorts them or drops
        // repeats.
        for (const char *c : cities)
            e.cities.append(QString::fromLatin1(c));
        // Added only when complete, since the entry is copied into the list.
        states.append(e);
    };

    // The code "AL" is what the request lines carry, as in "GET /iwin/AL/hourly.html", while the
    // full name serves findStateByName.
    add("ALABAMA", "AL",
        {"MUSCLE SHOALS", "HUNTSVILLE", "DECATUR", "GADSDEN", "TUSCALOOSA", "BIRMINGHAM",
         "MONTGOMERY", "MAXWELL AFB", "ANNISTON", "AUBURN", "MOBILE", "EVERGREEN", "DOTHAN",
         "OZARK"});
    // Blanks inside a name count in the search: "SHOW LOW" is not found on a line that spells it
    // with two blanks.
    add("ARIZONA", "AZ",
        {"KINGMAN",    "BULLHEAD CITY", "WINSLOW",  "SHOW LOW",    "GRAND CANYON", "PAGE",
         "PRESCOTT",   "FLAGSTAFF",     "PHOENIX",  "GODDYEAR",    "GLENDALE",     "DEER VALLEY",
         "SCOTTSDALE", "MESA",          "CHANDLER", "CASA GRANDE", "TUSCON",       "SIERRA VISTA",
         "DOUGLAS",    "SAFFORD",       "YUMA"});
    // "LITTLE ROCK" is also part of "N LITTLE ROCK"; a search for the shorter name takes whichever
    // of the two lines stands first below the heading.
    add("ARKANSAS", "AR",
        {"FAYETTEVILLE", "FT.SMITH", "HARRISON", "BENTONVILLE", "ROGERS", "SILOAM SPGS",
         "BATESVILLE", "FLIPPIN", "JONESBORO", "WALNUT RIDGE", "LITTLE ROCK", "N LITTLE ROCK",
         "JACKSONVILLE", "HOT SPRINGS", "TEXARKANA", "EL DORADO", "PINE BLUFF", "STUTTGART"});
    // "SANTA MARIA" stands at indexes 17 and 48. Both entries search for the same text, so both
    // lead to the same page line; an index into this list tells them apart, the name does not.
    add("CALIFORNIA", "CA",
        {"SANTA ROSA",     "CONCORD",        "SAN RAFAEL",     "OAKLAND CITY",   "OAKLAND ARPT",
         "SAN FRAN CITY",  "SAN FRAN ARPT",  "ALAMEDA NAS",    "HAYWARD",        "REDWOOD CITY",
         "MOFFETT NAS",    "SAN JOSE ARPT",  "MONTEREY",       "SALINAS",        "PT PIEDRAS BLS",
         "PASO ROBLES",    "SAN LUIS OBISP", "SANTA MARIA",    "DOWNTOWN SAC",   "SAC EXEC ARPT",
         "SAC INTL ARPT",  "MCCLELLAN AFB",  "BEALE AFB",      "MARYSVILLE",     "TRAVIS AFB",
         "RED BLUFF",      "REDDING",        "CRESCENT CITY",  "ARCATA",         "EUREKA",
         "SHELTER COVE",   "UKIAH",          "YREKA",          "MOUNT SHASTA",   "ALTURAS",
         "SUSANVILLE",     "BLUE CANYON",    "TAHOE VLY ARPT", "TRUCKEE",        "MAMMOTH LAKES",
         "STOCKTON",       "MODESTO",        "MERCED",         "LEMOORE NAS",    "FRESNO",
         "BAKERSFIELD",    "CIVIC CENTER",   "L.A. AIRPORT",   "SANTA MARIA",    "VANDENBURG AFB",
         "VENTURA",        "OXNARD",         "SANTA BARBARA",  "POINT MUGU",     "STA MONICA APT",
         "TORRANCE",       "LONG BEACH",     "EL TORO",        "SANTA ANA",      "CAMP PENDLETON",
         "MIRAMAR",        "CORONADO",       "SAN DIEGO",      "MONTGOMERY FLD", "BROWN FIELD",
         "NEWHALL",        "VAN NUYS",       "BURBANK",        "ONTARIO",        "RIVERSIDE",
         "SAN BERNARDINO", "BEAUMONT",       "SANTEE",         "BISHOP",         "EDWARDS AFB",
         "LANCASTER",      "PALMDALE",       "PALM SPRINGS",   "THERMAL",        "IMPERIAL",
         "BLYTHE",         "NEEDLES",        "HUNGRY VALLEY",  "SANDBERG",       "BIG BEAR LAKE"});
    // The slash and apostrophe of "DENVER/INT'L" are ordinary characters in a page search, but
    // placeWarningsLine must encode them to put the name into a query.
    add("COLORADO", "CO",
        {"CRAIG",          "HAYDEN",     "MEEKER",   "GRAND JUNCTION", "MONTROSE",
         "EAGLE",          "RIFLE",      "DURANGO",  "CORTEZ",         "ASPEN",
         "GUNNISON",       "LEADVILLE",  "ALAMOSA",  "DENVER/INT'L",   "AURORA",
         "CENTENNIAL APT", "BROOMFIELD", "LOVELAND", "COLORADO SPGS",  "A.F. ACADEMY",
         "FORT CARSON",    "LIMON",      "TRINIDAD", "GREELEY ARPT",   "AKRON",
         "BURLINGTON",     "PUEBLO",     "LA JUNTA", "LAMAR"});
    // Hourly and forecast requests for "CT" go to the MA pages, so these names are looked up among
    // the stations of that region; the warnings request keeps "CT".
    add("CONNECTICUT", "CT",
        {"BRADLEY INTL", "HARTFORD", "BRIDGEPORT", "DANBURY", "GROTON", "NEW HAVEN", "WILLIMANTIC",
         "OXFORD"});
    // "WILMINGTON" is listed under North Carolina too. A city name alone does not identify a
    // station; it needs its state code beside it, as in WarningsPlace.
    add("DELAWARE", "DE", {"WILMINGTON", "DOVER", "GEORGETOWN"});
    // "MIAMI" is the start of "MIAMI BEACH", so the page order decides which line a search for
    // "MIAMI" finds.
    add("FLORIDA", "FL",
        {"APALACHICOLA",  "CRESTVIEW",     "CROSS CITY",    "DESTIN",       "GAINESVILLE",
         "JACKSONVILLE",  "MILTON",        "PANAMA CITY",   "PENSACOLA",    "PERRY",
         "MARIANNA",      "ST AUGUSTINE",  "TALLAHASSEE",   "VALPARAISO",   "BROOKSVILLE",
         "DAYTONA BEACH", "MELBOURNE",     "OCALA",         "ORLANDO",      "SARASOTA",
         "LEESBURG",      "NEW PT RICHEY", "ST PETERSBURG", "TAMPA",        "VERO BEACH",
         "NAPLES",        "FT MYERS",      "SW RGNL ARPT",  "PUNTA GORDA",  "W PALM BEACH",
         "FT LAUDERDALE", "MIAMI",         "MIAMI BEACH",   "WEST KENDALL", "FLAMINGO",
         "HOMESTEAD",     "KEY WEST",      "LAKELAND",      "WINTER HAVEN"});
    add("GEORGIA", "GA",
        {"ATLANTA", "ATHENS", "ROME", "MARIETTA", "AUGUSTA-BUSH", "COLUMBUS", "MACON", "ROBINS AFB",
         "HINESVILLE", "HUNTER AFB", "SAVANNAH"});
    add("IDAHO", "ID",
        {"POCATELLO", "IDAHO FALLS", "MALAD CITY", "HAILEY/SUN VL", "CHALLIS", "LEWISTON", "LOWELL",
         "GRANGEVILLE", "COEUR D'ALENE"});
    add("ILLINOIS", "IL", {"MOLINE",      "STERLING",       "PERU",       "ROCKFORD",  "O'HARE",
                           "MEIGS",       "MIDWAY",         "LAKEFRONT",  "AURORA",    "MARSEILLES",
                           "ROMEOVILLE",  "WEST CHICAGO",   "WHEELING",   "QUINCY",    "GALESBURG",
                           "MACOMB",      "BLOOMINGTON",    "DECATUR",    "LINCOLN",   "PEORIA",
                           "SPRINGFIELD", "TAYLORVILLE",    "CHAMPAIGN",  "DANVILLE",  "ALTON",
                           "BELLEVILLE",  "EAST ST. LOUIS", "CARBONDALE", "EFFINGHAM", "MARION",
                           "MT. VERNON",  "LAWRENCEVILLE",  "OLNEY",      "WAUKEGAN",  "MATTOON"});
    // The hyphen that begins "-INTL AIRPORT" and "-EAGLE CREEK" belongs to the search text. It
    // also takes one of the 14 name columns: "-INTL AIRPORT" uses 13.
    add("INDIANA", "IN",
        {"GARY", "SOUTH BEND", "GOSHEN", "FORT WAYNE", "PERU/GRISSOM", "LAFAYETTE", "MUNCIE",
         "ANDERSON", "-INTL AIRPORT", "-EAGLE CREEK", "TERRE HAUTE", "COLUMBUS", "BLOOMINGTON",
         "EVANSVILLE"});
    // "BURLINGTON" also appears under Colorado, Vermont and Washington, so looking for a state by
    // city would have no single answer.
    add("IOWA", "IA",
        {"CARROLL",      "CLARION",      "DENISON",      "ESTHERVILLE", "FORT DODGE",
         "ORANGE CITY",  "SHELDON",      "SIOUX CITY",   "SPENCER",     "STORM LAKE",
         "WEBSTER CITY", "ATLANTIC",     "AUDUBON",      "CLARINDA",    "COUNCIL BLUFFS",
         "CRESTON",      "LAMONI",       "RED OAK",      "SHENANDOAH",  "AMES",
         "ANKENY",       "BOONE",        "DES MOINES",   "KNOXVILLE",   "MARSHALLTOWN",
         "NEWTON",       "CEDAR RAPIDS", "CHARLES CITY", "CLINTON",     "DECORAH",
         "MONTICELLO",   "OELWEIN",      "WATERLOO",     "BURLINGTON",  "CHARITON",
         "FAIRFIELD",    "IOWA CITY",    "KEOKUK",       "MUSCATINE",   "QUAD CITIES",
         "DAVENPORT",    "WASHINGTON",   "ALGONA",       "DUBUQUE",     "MASON CITY",
         "FORT MADISON", "OTTUMWA"});
    // Three entries begin with "WICHITA" and two with "OLATHE"; the last word makes each search
    // distinct, so it must not be shortened away.
    add("KANSAS", "KS",
        {"GOODLAND",       "HAYS",           "HILL CITY",  "RUSSELL",    "DODGE CITY",
         "ELKHART",        "GARDEN CITY",    "GREAT BEND", "LIBERAL",    "CHANUTE",
         "COFFEYVILLE",    "MEDICINE LODGE", "NEWTON",     "PARSONS",    "WICHITA INTL",
         "WICHITA JABRA",  "WICHITA MCCONL", "WINFIELD",   "CONCORDIA",  "EMPORIA",
         "LAWRENCE",       "MANHATTAN",      "OLATHE EXE", "OLATHE IND", "SALINA",
         "TOPEKA BILLARD", "TOPEKA FORBES",  "HUTCHINSON"});
    // The part after the slash separates the two Louisville stations. "LOUISVILLE/SDF" is 14
    // characters long, just the width of the standard page's name field, columns 1 to 14.
    add("KENTUCKY", "KY",
        {"PADUCAH", "OWENSBORO", "HOPKINSVILLE", "BOWLING GREEN", "LOUISVILLE/SDF",
         "LOUISVILLE/LOU", "FORT KNOX", "LEXINGTON", "COVINGTON", "FRANKFORT", "JACKSON",
         "LONDON"});
    // "SHREVEPORT" is held in "DTN SHREVEPORT" as well; the longer name needs a line that holds it
    // in full, the shorter one takes the first of either on the page.
    add("LOUISIANA", "LA",
        {"N.O. INTL ARPT", "N.O. LAKEFRONT", "N.O. AUDUBON", "SLIDELL",       "BATON ROUGE",
         "SALT POINT",     "VENICE",         "LAKE CHARLES", "LAFAYETTE",     "SHREVEPORT",
         "DTN SHREVEPORT", "MONROE",         "TALLULAH",     "BARKSDALE AFB", "FORT POLK",
         "ALEXANDRIA INT", "ALEXANDRIA ESF", "POINT AU FER", "HOUMA",         "INTRACSTL CITY",
         "PATTERSON",      "NEW IBERIA"});
    // The doubled backslash in "LEWISTON\\AUBRN" is C++ escaping for a single one, so the stored
    // name has 14 characters and matches a page that prints one backslash.
    add("MAINE", "ME",
        {"PORTLAND", "SANFORD", "BRUNSWICK", "BAR HARBR APRT", "WISCASSET", "ROCKLAND", "FRYEBURG",
         "LEWISTON\\AUBRN", "AUGUSTA", "WATERVILLE", "BANGOR", "MILLINOCKET", "GREENVILLE",
         "CLAYTON LAKE", "HOULTON", "PRESQUE ISLE", "FRENCHVILLE", "CARIBOU"});
    // The asterisks are literal. QString's indexOf knows no wildcards, so "FREDERICK*" matches
    // only where the page shows the star too.
    add("MARYLAND", "MD",
        {"BALTIMORE", "CUSTOM HOUSE", "ANDREWS AFB", "HAGERSTOWN", "PATUXENT RIVER", "SALISBURY",
         "MARTIN AIRPORT", "WESTMINSTER*", "CUMBERLAND*", "FREDERICK*"});
    add("MASSACHUSETTS", "MA",
        {"BOSTON", "WORCESTER", "FALMOUTH", "SPRINGFIELD", "PLYMOUTH", "BEDFORD", "NORWOOD",
         "CHATHAM", "HYANNIS", "NANTUCKET", "M. VINEYARD", "NEW BEDFORD", "WESTFIELD", "ORANGE",
         "NORTH ADAMS", "PROVINCETOWN", "FITCHBURG", "LAWRENCE", "TAUNTON"});
    // "DETROIT" also matches "DETROIT CITY", and "HOUGHTON" also matches "HOUGHTON LAKE"; the name
    // field of a found result comes from the page line, not from this entry.
    add("MICHIGAN", "MI",
        {"ANN ARBOR",     "DETROIT CITY",   "DETROIT",       "FLINT",         "GROSSE ILE",
         "HOWELL",        "JACKSON",        "LANSING",       "MT. CLEMENS",   "PONTIAC",
         "PORT HOPE",     "SAGINAW",        "YPSILANTI",     "BATTLE CREEK",  "BENTON HARBOR",
         "HOLLAND",       "GRAND RAPIDS",   "KALAMAZOO",     "MUSKEGON",      "ALPENA",
         "HOUGHTON LAKE", "MANISTEE",       "PELLSTON",      "TRAVERSE CITY", "KINROSS",
         "S. S. MARIE",   "SEUL CHOIX PT.", "ESCANABA",      "MENOMINEE",     "MARQUETTE",
         "IRON MOUNTAIN", "HOUGHTON",       "COPPER HARBOR", "IRONWOOD",      "ADRIAN",
         "ALMA",          "BAD AXE",        "MASON",         "MONROE",        "COLDWATER",
         "STURGIS",       "BELLAIRE",       "CADILLAC",      "GAYLORD",       "MACINAC ISLAN",
         "NEWBERRY"});
    // Short names match inside longer words: "ORR" occurs in "MORRIS" and "ST PAUL" in "SOUTH ST
    // PAUL". The search knows no word boundary, so the first such line below the heading wins.
    add("MINNESOTA", "MN",
        {"ROSEAU",        "FERGUS FALLS",  "THIEF RVR FALL", "BEMIDJI",     "DETROIT LAKES",
         "PARK RAPIDS",   "BAUDETTE",      "FOSSTON",        "CROOKSTON",   "HALLOCK",
         "ALEXANDRIA",    "APPLETON",      "BRAINERD",       "PINE RIVER",  "WILLMAR",
         "LITCHFIELD",    "ST CLOUD",      "PRINCETON",      "WHEATON",     "MORRIS",
         "LITTLE FALLS",  "REDWOOD FALLS", "MARSHALL",       "WORTHINGTON", "FAIRMONT",
         "ST JAMES",      "WINDOM",        "MONTEVIDEO",     "HUTCHINSON",  "PIPESTONE",
         "NEW ULM",       "JACKSON",       "INTL FALLS",     "CRANE LAKE",  "DULUTH",
         "DULUTH HARBOR", "ELY",           "NR GRAND MARAI", "COOK",        "HIBBING",
         "GRAND RAPIDS",  "EVELETH",       "TWO HARBORS",    "CLOQUET",     "AITKIN",
         "TWIN CITIES",   "BLAINE",        "SOUTH ST PAUL",  "ST PAUL",     "CRYSTAL",
         "EDEN PRAIRIE",  "CAMBRIDGE",     "RED WING",       "MORA",        "LAKEVILLE",
         "FARIBAULT",     "MANKATO",       "ROCHESTER",      "ALBERT LEA",  "AUSTIN",
         "WINONA",        "OWATONNA",      "GLENWOOD",       "BENSON",      "ORTONVILLE",
         "ORR",           "BIGFORK",       "SILVER BAY",     "STAPLES",     "DODGE CENTER"});
    // Shortened forms such as "GOLDN TRIANGLE" must stay as written: spelling one out would make
    // it a different search text, here also one character longer than the 14 name columns.
    add("MISSISSIPPI", "MS",
        {"GREENVILLE", "GREENWOOD", "TUPELO", "COLUMBUS", "GOLDN TRIANGLE", "JACKSON", "MERIDIAN",
         "VICKSBURG", "MCCOMB", "PINE BELT", "NATCHEZ", "BILOXI", "PASCAGOULA", "GULFPORT"});
    // "OSAGE BEACH" is entered at indexes 11 and 14; a search by name cannot tell the two apart
    // and returns the same line for either.
    add("MISSOURI", "MO",
        {"KANSAS C INT",  "KANSAS C DTWN", "ST JOSEPH",  "GRANDVIEW",     "CHILLICOTHE",
         "SPICKARD",      "SPRINGFIELD",   "JOPLIN",     "COLUMBIA",      "JEFFERSON CITY",
         "ROLLA",         "OSAGE BEACH",   "SEDALIA",    "FT LEONARD WD", "OSAGE BEACH",
         "ST LOUIS INTL", "SPIRIT OF STL", "ST CHARLES", "KIRKSVILLE",    "CAPE GIRARDEAU",
         "FARMINGTON",    "POPLAR BLUFF",  "WEST PLAINS"});
    add("MONTANA", "MT",
        {"KALISPELL", "MISSOULA",       "HELENA",      "BUTTE",      "BELGRADE",      "DILLON",
         "CUT BANK",  "WEST YELLOWSTO", "GREAT FALLS", "LIVINGSTON", "MALMSTROM AFB", "HAVRE",
         "LEWISTOWN", "BILLINGS",       "GLASGOW",     "MILES CITY", "JORDAN",        "GLENDIVE",
         "SIDNEY",    "WOLF POINT",     "BAKER"});
    // "MC COOK" and "O NEILL" are written with a blank, which the page search needs in the same
    // place.
    add("NEBRASKA", "NE",
        {"ALLIANCE",   "CHADRON",      "SCOTTSBLUFF",  "AINSWORTH",    "BROKEN BOW", "VALENTINE",
         "IMPERIAL",   "LEXINGTON",    "MC COOK",      "NORTH PLATTE", "OGALLALA",   "COLUMBUS",
         "NORFOLK",    "O NEILL",      "ORD",          "TEKAMAH",      "AURORA",     "BEATRICE",
         "FALLS CITY", "FREMONT",      "GRAND ISLAND", "HASTINGS",     "HOLDREGE",   "KEARNEY",
         "LINCOLN",    "OMAHA EPPLEY", "OMAHA OFFUTT"});
    // New Jersey comes before Nevada and New Hampshire: the calls are not in alphabetical order,
    // and putting these three in order would move New Jersey from "S26" to "S28". Its hourly page
    // is Pennsylvania's, yet its forecast and warnings are its own.
    add("NEW JERSEY", "NJ", {"NEWARK", "ATLANTIC CITY", "POMONA"});
    // "LAS VEGAS" lies within "N LAS VEGAS" and "RENO" within "RENO-STEAD APT", so for the shorter
    // names the order of lines on the page decides.
    add("NEVADA", "NV",
        {"S. LAKE TAHOE", "TRUCKEE",        "SQUAW VLY 8000", "MAMMOTH LAKES", "BLUE CANYON",
         "RENO",          "RENO-STEAD APT", "FALLON NAS",     "CARSON CITY",   "SLIDE MTN 9600",
         "N LAS VEGAS",   "LOVELOCK",       "WINNEMUCCA",     "ELKO",          "ELY",
         "AUSTIN",        "EUREKA",         "TONOPAH",        "CALIENTE",      "LAS VEGAS",
         "NELLIS AFB",    "MERCURY"});
    // Only the hourly request goes to the ME page; the forecast and warnings for "NH" keep its own
    // code.
    add("NEW HAMPSHIRE", "NH",
        {"PORTSMOUTH", "NASHUA", "MANCHESTER", "CONCORD", "LACONIA", "BERLIN", "N WHITEFIELD",
         "JAFFREY", "KEENE", "LEBANON", "MT WASHINGTON"});
    // "T OR C" is matched as six characters with its blanks, so dropping them would break the
    // search.
    add("NEW MEXICO", "NM",
        {"FARMINGTON",  "LOS ALAMOS",     "SANTA FE",     "TAOS",       "GALLUP",
         "GRANTS",      "LAS CRUCES",     "HOLLOMAN AFB", "ALAMOGORDO", "T OR C",
         "ALBUQUERQUE", "CLINES CORNERS", "RATON",        "RUIDOSO",    "CLAYTON",
         "CANNON AFB",  "CLOVIS AIRPORT", "ROSWELL",      "ARTESIA",    "CARLSBAD",
         "HOBBS"});
    // A name with "CITY" in it, such as "NEW YORK CITY", would pass for the page's heading if it
    // stood above it, since that word is looked for without regard to case.
    add("NEW YORK", "NY",
        {"ALBANY",   "POUGHKEEPSIE",  "NEWBURG",     "MONTICELLO",   "WHITE PLAINS",
         "ISLIP",    "NEW YORK CITY", "LA GUARDIA",  "JFK AIRPORT",  "BINGHAMTON",
         "ELMIRA",   "WATERTOWN",     "ITHACA",      "FORT DRUM",    "FULTON",
         "SYRACUSE", "UTICA",         "GLENS FALLS", "MASSENA",      "PLATTSBURGH",
         "BUFFALO",  "DUNKIRK",       "PENN YAN",    "NIAGRA FALLS", "ROCHESTER",
         "JAMESTOWN"});
    add("NORTH CAROLINA", "NC",
        {"ASHEVILLE", "HICKORY", "CHARLOTTE", "GREENSBORO", "WINSTON-SALEM", "RALEIGH-DURHAM",
         "FORT BRAGG", "FAYETTEVILLE", "ELIZABETH CITY", "CAPE HATTERAS", "MANTEO", "GOLDSBORO",
         "KINSTON", "NEW BERN", "CHERRY POINT", "JACKSONVILLE", "WILMINGTON"});
    add("NORTH DAKOTA", "ND",
        {"WILLISTON", "MINOT", "MINOT AFB", "BISMARCK", "DICKINSON", "BOWMAN ARPT", "GARRISON",
         "HETTINGER APRT", "GRAND FORKS", "GRAND FORKS NWS", "GRAND FORKS AFB", "DEVILS LAKE",
         "FARGO", "JAMESTOWN", "LIDGERWOOD"});
    // "CLEVELAND" and "CLE-HOPKINS" do not overlap, because the hyphenated form breaks off after
    // "CLE"; each search needs its own line.
    add("OHIO", "OH",
        {"DEFIANCE",       "FINDLAY",     "TOLEDO EXPRESS", "TOLEDO METCALF", "LIMA",
         "CLEVELAND",      "CLE-HOPKINS", "CLE-LAKEFRONT",  "CUY CO. ARPT",   "LORAIN-ELYRIA",
         "AKRON-CANTON",   "WILLOUGHBY",  "MANSFIELD",      "YOUNGSTOWN",     "CINCINNATI",
         "CINC-COVINGTON", "CINC-LUNKEN", "HAMILTON",       "WRIGHT-PAT AFB", "DAYTON",
         "COLUMBUS",       "OSU AIRPORT", "BOLTON FIELD",   "RICKENBACK AFB", "LANCASTER",
         "NEW PHILLY",     "ZANESVILLE"});
    // "ENID/VANCE AFB" is listed before "ENID", but the list order plays no part in a search:
    // "ENID" stops at the first line below the heading that holds it.
    add("OKLAHOMA", "OK",
        {"GAGE", "ENID/VANCE AFB", "ALTUS AFB", "ENID", "CLINTON", "FREDERICK", "HOBART",
         "LAWTON/FT SILL", "LAWTON", "CENTRAL OKLAHOMA", "OKLAHOMA CITY", "OKC/WILEY POST",
         "OKC/TINKER AFB", "TULSA", "PONCA CITY", "MUSKOGEE", "STILLWATER", "MCALESTER",
         "ARDMORE"});
    add("OREGON", "OR",
        {"ASTORIA",       "NEWPORT CITY", "PORTLAND",  "VANCOUVER WA",  "HILLSBORO",  "MCMINNVILLE",
         "AURORA",        "SALEM",        "CORVALLIS", "EUGENE",        "NORTH BEND", "ROSEBURG",
         "BROOKINGS",     "MEDFORD",      "TROUTDALE", "CASCADE LOCKS", "THE DALLES", "REDMOND",
         "KLAMATH FALLS", "PENDLETON",    "LA GRANDE", "BAKER CITY",    "BURNS"});
    add("PENNSYLVANIA", "PA",
        {"PHILADELPHIA", "ALLENTOWN", "WILLIAMSPORT", "WILKES BARRE", "PITTSBURGH", "ERIE"});
    // "RI" asks for MA/hourly.html and MA/state.html, then RI/allwarnings.html, so these five
    // names are looked for on the MA hourly page.
    add("RHODE ISLAND", "RI",
        {"PROVIDENCE", "NEWPORT", "BLOCK ISLAND", "QUONSET POINT", "SMITHFIELD"});
    // "MYRTLE BEACH" is not found in "N. MYRTLE BCH", as the abbreviation differs; writing the
    // latter out would make the two overlap.
    add("SOUTH CAROLINA", "SC",
        {"GRNVL/SPRTNBRG", "GREENVILLE", "ANDERSON", "COLUMBIA", "MCENTIRE ANGB", "SUMTER/SHAW",
         "FLORENCE", "MYRTLE BEACH", "N. MYRTLE BCH", "CHARLESTON APT", "CHARLESTON CTY",
         "BEAUFORT NCAS", "ORANGEBURG"});
    add("SOUTH DAKOTA", "SD",
        {"BUFFALO", "LEMMON", "MOBRIDGE", "ELLSWORTH AFB", "PIERRE", "PINE RIDGE", "WINNER",
         "RAPID CITY ARP", "CUSTER", "ABERDEEN", "WATERTOWN", "BROOKINGS", "SIOUX FALLS", "YANKTON",
         "MITCHELL", "HURON", "CHAMBERLAIN"});
    add("TENNESSEE", "TN",
        {"MEMPHIS INT'L", "MILLINGTON", "DYERSBURG", "JACKSON", "COVINGTON", "UNION CITY",
         "NASHVILLE", "DICKSON", "LAWRENCEBURG", "MCMINNVILLE", "SPARTA/COOKEVL", "WINCHESTER",
         "CROSSVILLE", "CHATTANOOGA", "KNOXVILLE", "TRI CITIES"});
    // "AUSTIN/MUELLER" and "AUSTIN/BERGSTM" differ only after the slash, so both parts are needed
    // to reach one of them.
    add("TEXAS", "TX",
        {"AMARILLO",       "LUBBOCK",       "MIDLAND",        "SAN ANGELO",    "EL PASO",
         "DALHART",        "CHILDRESS",     "WINK",           "DFW AIRPORT",   "DALLAS LOVE",
         "MEACHAM ARPT",   "ADDISON ARPT",  "ALLIANCE ARPT",  "NAVY DALLAS",   "NAVY FT WORTH",
         "REDBIRD ARPT",   "DENTON",        "PARIS",          "SHERMAN",       "WACO",
         "GRAY AAF",       "KILLEEN",       "TEMPLE",         "ABILENE",       "DYESS AFB",
         "MINERAL WELLS",  "WICHITA FALLS", "LONGVIEW",       "LUFKIN",        "NACOGDOCHES",
         "TYLER",          "JUNCTION",      "BURNET",         "GEORGETOWN",    "AUSTIN/MUELLER",
         "AUSTIN/BERGSTM", "SAN MARCOS",    "NEW BRAUNFELS",  "RANDOLPH AFB",  "SAN ANTONIO",
         "KELLY AFB",      "HONDO",         "LAUGHLIN AFB",   "DEL RIO",       "BRYAN/CLL STN",
         "HUNTSVILLE",     "CONROE",        "HOUSTON INCNTL", "HOUSTON HOBBY", "ELLINGTON FLD",
         "GALVESTON",      "PALACIOS",      "PORT ARTHUR",    "VICTORIA",      "CORPUS CHRISTI",
         "CRP CHR NAS",    "PORT ARANSAS",  "ROCKPORT",       "ALICE",         "KINGSVILLE NAS",
         "COTULLA",        "LAREDO",        "BROWNSVILLE",    "HARLINGEN",     "MCALLEN",
         "ARLINGTON",      "TERRELL",       "CORSICANA"});
    add("UTAH", "UT",
        {"HILL AFB", "OGDEN", "PROVO AIRPORT", "RUSH VALLEY", "SALT LAKE CITY", "VERNAL AIRPORT",
         "WENDOVER", "BRYCE CANYON", "CEDAR CITY", "MILFORD", "MOAB", "PRICE", "ST GEORGE"});
    // The hourly request for "VT" goes to the ME page, so "BURLINGTON" is matched there; forecast
    // and warnings use "VT".
    add("VERMONT", "VT", {"ST JOHNSBURY", "MONTPELIER", "BURLINGTON"});
    add("VIRGINA", "VA",
        {"WASH NATIONAL", "WASH DULLES", "FORT BELVOIR", "QUANTICO", "CHARLOTTESVILL", "STAUNTON",
         "HOT SPRINGS", "ROANOKE", "LYNCHBURG", "DANVILLE", "RICHMOND", "NEWPORT NEWS", "NORFOLK",
         "VIRGINIA BEACH", "WALLOPS ISLAND"});
    add("WASHINGTON", "WA",
        {"ARLINGTON",      "EVERETT",        "BOEING FIELD", "RENTON",        "SEATAC AIRPORT",
         "BREMERTON",      "TACOMA NARROWS", "BELLINGHAM",   "BURLINGTON",    "FRIDAY HARBOR",
         "NAS WHIDBEY",    "PORT ANGELES",   "OLYMPIA",      "TOLEDO",        "KELSO",
         "VANCOUVER",      "FORKS",          "HOQUIAM",      "STAMPEDE PASS", "DEER PARK",
         "SPOKANE GEIGER", "SPOKANE FELTS",  "OMAK",         "WENATCHEE",     "ELLENSBURG",
         "YAKIMA",         "EPHRATA",        "MOSES LAKE",   "WALLA WALLA",   "PULLMAN",
         "PASCO",          "HANFORD",        "MCCHORD AFB",  "FORT LEWIS",    "SHELTON",
         "OAK HARBOR",     "COUPEVILLE",     "ASTORIA",      "FAIRCHILD AFB"});
    add("WEST VIRGINIA", "WV",
        {"WHEELING", "PARKERSBURG", "HUNTINGTON", "CHARLESTON", "CLARKSBURG", "BECKLEY",
         "BLUEFIELD", "LEWISBURG", "ELKINS", "MARTINSBURG"});
    add("WISCONSIN", "WI",
        {"SUPERIOR",      "HAYWARD",       "RICE LAKE",    "EAU CLAIRE", "PHILLIPS",
         "EAGLE RIVER",   "RHINELANDER",   "MEDFORD",      "WAUSAU",     "MOSINEE",
         "MARSHFIELD",    "WISC RAPIDS",   "ANTIGO",       "GREEN BAY",  "STURGEON BAY",
         "MANITOWOC",     "APPLETON",      "CLINTONVILLE", "OSHKOSH",    "LA CROSSE",
         "BARABOO/DELLS", "MINERAL POINT", "MADISON",      "MONROE",     "WATERTOWN",
         "JUNEAU",        "FOND DU LAC",   "SHEBOYGAN",    "WAUKESHA",   "MILWAUKEE/GMI",
         "KENOSHA"});
    add("WYOMING", "WY",
        {"LK YELLOWSTONE", "MAMMOTH",  "OLD FAITHFUL", "TOWER FALLS", "JACKSON",  "CODY",
         "WORLAND",        "SHERIDAN", "GILLETTE",     "BUFFALO",     "GREYBULL", "BIG PINEY",
         "LANDER",         "RIVERTON", "CASPER",       "DOUGLAS",     "EVANSTON", "ROCK SPRINGS",
         "RAWLINS",        "LARAMIE",  "CHEYENNE",     "TORRINGTON"});
    // Alaska stands last, out of alphabetical order, and so has the key "S49". Its code selects
    // the Alaska columns in hourlyLayoutFor: the name field covers columns 5 to 20, room for the
    // 15 characters of "BURWASH LANDING". The layout follows the state code and not the place, so
    // "SEATTLE" and "MAGADAN" are read with those columns too.
    add("ALASKA", "AK", {"ANAKTUVUK",     "BARROW",          "BARTER ISLAND",
                         "DEADHORSE",     "GAMBELL",         "KOTZEBUE",
                         "NOME",          "POINT HOPE",      "POINT LAY",
                         "PRUDHOE BAY",   "RED DOG MINE",    "SAVOONGA",
                         "SELAWIK",       "SHISHMAREF",      "TIN CITY",
                         "UNALAKLEET",    "ARCTIC VILLAGE",  "DELTA JUNCTION",
                         "DENALI PARK",   "EIELSON AFB",     "FORT YUKON",
                         "FAIRBANKS",     "FT. WAINWRIGHT",  "GALENA",
                         "HEALY",         "HUSLIA",          "LAKE MINCHUMINA",
                         "MCGRATH",       "NENANA",          "NORTHWAY",
                         "ANIAK",         "ANVIK",           "BETHEL",
                         "CAPE ROMANZOF", "COLD BAY",        "DILLINGHAM",
                         "DUTCH HARBOR",  "EGEGIK",          "HOOPER BAY",
                         "ILIAMNA",       "KING SALMON",     "MEKORYUK",
                         "SAINT MARYS",   "SAINT PAUL",      "SAND POINT",
                         "SLEETMUTE",     "TOGIAK",          "ANCHORAGE",
                         "BIRCHWOOD",     "ELMENDORF AFB",   "GLENNALLEN",
                         "HOMER",         "KENAI",           "KODIAK",
                         "LAKE HOOD",     "MERRILL FIELD",   "SEWARD",
                         "SOLDOTNA",      "WASILLA",         "WHITTIER",
                         "VALDEZ",        "CORDOVA",         "JUNEAU",
                         "KETCHIKAN",     "METLAKATLA",      "PETERSBURG",
                         "SEATTLE",       "SITKA",           "SKAGWAY",
                         "YAKUTAT",       "BURWASH LANDING", "DAWSON CITY",
                         "MAYO",          "WHITEHORSE",      "MAGADAN"});
    return states;
}

}  // namespace

const QList<StateEntry> &StateCatalogue()
{
    // C++ runs this initialisation once, even when several threads call at the same time; the list
    // is const from then on.
    static const QList<StateEntry> states = buildCatalogue();
    return states;
}

// Compares the whole name with case, so a lookup needs the capitals used in the catalogue: "OHIO"
// is found, "Ohio" gives null. The pointer refers into the shared list and must not be deleted.
const StateEntry *findStateByName(const QString &name)
{
    // The loop variable is a reference; with a copy, the address returned below would point to an
    // object that ends with the loop.
    for (const StateEntry &e : StateCatalogue())
        if (e.name == name)
            return &e;
    return nullptr;
}

// Works as the name search does: "TX" is found, "tx" and an empty text give null. The codes are
// all different, so there is at most one match.
const StateEntry *findStateByCode(const QString &code)
{
    for (const StateEntry &e : StateCatalogue())
        if (e.code == code)
            return &e;
    return nullptr;
}
