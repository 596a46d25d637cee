# Finds the header-only SVG library (SVG++), its XML parser (rapidxml_ns)
# and Boost's headers, and sets POINTS2ILDA_SVG_HEADERS to the folders to
# include, or leaves it empty where one is missing. A cross build searches
# only its own root for headers; these have no code for the target in them,
# so a folder of links to just these libraries' own folders is made beside
# the build, and no other header of the host is seen.
set(POINTS2ILDA_SVG_HEADERS "")
set(svg_header_tests svgpp/svgpp.hpp rapidxml_ns/rapidxml_ns.hpp exboost/parameter.hpp
    boost/spirit/include/qi.hpp)
set(svg_header_folders svgpp rapidxml_ns exboost boost)
set(svg_headers_found TRUE)
set(svg_header_roots "")
foreach(header ${svg_header_tests})
  string(MAKE_C_IDENTIFIER ${header} variable)
  if(CMAKE_CROSSCOMPILING)
    find_path(POINTS2ILDA_${variable}_ROOT ${header} PATHS /usr/include NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH)
  else()
    find_path(POINTS2ILDA_${variable}_ROOT ${header})
  endif()
  if(NOT POINTS2ILDA_${variable}_ROOT)
    set(svg_headers_found FALSE)
    message(STATUS "svg2ilda is not built: ${header} is missing "
                   "(Debian: libsvgpp-dev and libboost-dev)")
    break()
  endif()
  list(APPEND svg_header_roots ${POINTS2ILDA_${variable}_ROOT})
endforeach()
if(svg_headers_found)
  if(CMAKE_CROSSCOMPILING)
    set(linked ${PROJECT_BINARY_DIR}/svg-headers)
    file(MAKE_DIRECTORY ${linked})
    foreach(folder root IN ZIP_LISTS svg_header_folders svg_header_roots)
      file(CREATE_LINK ${root}/${folder} ${linked}/${folder} SYMBOLIC)
    endforeach()
    set(POINTS2ILDA_SVG_HEADERS ${linked})
  else()
    list(REMOVE_DUPLICATES svg_header_roots)
    set(POINTS2ILDA_SVG_HEADERS ${svg_header_roots})
  endif()
  message(STATUS "svg2ilda is built, with the SVG library's headers in ${POINTS2ILDA_SVG_HEADERS}")
endif()
