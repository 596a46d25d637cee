# Makes the C++ source that holds the player page's parts, from the files in
# page/, so that the program carries them and the page needs nothing else.
#   cmake -DPAGE=folder -DOUT=file.cpp -P embedPage.cmake
set(source "// Made at build time from ilda2html/page/: the player page's parts.\n")
string(APPEND source "#include \"pageWriting.hpp\"\n")
# player.html gives playerHtml, view.js viewJs.
foreach(file player.html player.css player.js view.js)
  file(READ ${PAGE}/${file} text)
  if(text MATCHES "\\)page\"")
    message(FATAL_ERROR "${file} holds the literal's end, )page\"")
  endif()
  string(REGEX REPLACE "\\..*" "" base ${file})
  string(REGEX REPLACE ".*\\." "" part ${file})
  string(SUBSTRING ${part} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${part} 1 -1 rest)
  string(APPEND source "\nconst char* const ${base}${first}${rest} = R\"page(${text})page\";\n")
endforeach()
# The scanner model's script, which the player uses.
file(READ ${PAGE}/scanner.js text)
if(text MATCHES "\\)page\"")
  message(FATAL_ERROR "scanner.js holds the literal's end, )page\"")
endif()
string(APPEND source "\nconst char* const scannerJs = R\"page(${text})page\";\n")
# The inset's script, which the player uses too.
file(READ ${PAGE}/inset.js text)
if(text MATCHES "\\)page\"")
  message(FATAL_ERROR "inset.js holds the literal's end, )page\"")
endif()
string(APPEND source "\nconst char* const insetJs = R\"page(${text})page\";\n")
file(WRITE ${OUT}.new "${source}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
