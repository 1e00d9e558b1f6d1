# Builds the skin archives: draws the artwork, adds the layouts, packs everything into two
# solid 7z archives with LZMA2 (the main window's files first): OUT with the layouts and the pictures, OUT2X with the
# pictures' double-resolution variants ("*@2x.png"). A solid archive is unpacked as a whole,
# so keeping the variants apart spares a screen of scale factor 1 their unpacking.
#   cmake -DART=<artwork tool> -DLAYOUTS=<folder of *.xml> -DSTAGE=<scratch folder>
#         -DBSDTAR=<bsdtar> -DOUT=<archive> -DOUT2X=<archive of the variants> -P pack_skin.cmake
foreach(var ART LAYOUTS STAGE BSDTAR OUT OUT2X)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "pack_skin.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
execute_process(COMMAND "${ART}" "${STAGE}" RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "artwork tool failed: ${rc}")
endif()
file(GLOB layouts "${LAYOUTS}/*.xml")
file(COPY ${layouts} DESTINATION "${STAGE}")

# Sorted lists keep the archives' order stable from build to build.
file(GLOB_RECURSE files RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT files)
set(variants ${files})
list(FILTER files EXCLUDE REGEX "@2x\\.png$")
list(FILTER variants INCLUDE REGEX "@2x\\.png$")

# The main window's layout comes first, then the pictures it names in the order it names them
# (its first page's first), then the rest: a solid archive is unpacked from its start, so the
# window's first picture waits only for what it draws.
set(first "mainWnd.xml")
file(READ "${STAGE}/mainWnd.xml" main_layout)
string(REGEX MATCHALL "res[\\/][^\"' ]+\\.png" named "${main_layout}")
foreach(name IN LISTS named)
  string(REPLACE "\\" "/" name "${name}")
  # Names as the layout writes them; the files as the artwork spells them.
  foreach(file IN LISTS files)
    string(TOLOWER "${file}" file_lower)
    string(TOLOWER "${name}" name_lower)
    if(file_lower STREQUAL name_lower)
      list(APPEND first "${file}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES first)
list(REMOVE_ITEM files ${first})
list(PREPEND files ${first})

function(pack list archive)
  list(JOIN list "\n" listing)
  file(WRITE "${archive}.list" "${listing}\n")
  file(REMOVE "${archive}.tmp")
  execute_process(
    COMMAND "${BSDTAR}" --format 7zip --options 7zip:compression=lzma2 -cf "${archive}.tmp" -C "${STAGE}"
            -T "${archive}.list"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "bsdtar failed: ${rc}")
  endif()
  file(RENAME "${archive}.tmp" "${archive}")
endfunction()

pack("${files}" "${OUT}")
pack("${variants}" "${OUT2X}")
