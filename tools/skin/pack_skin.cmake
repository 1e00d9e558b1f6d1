# Builds the skin archive: draws the artwork, adds the layouts, packs everything into one
# solid 7z archive with LZMA2.
#   cmake -DART=<artwork tool> -DLAYOUTS=<folder of *.xml> -DSTAGE=<scratch folder>
#         -DBSDTAR=<bsdtar> -DOUT=<archive> -P pack_skin.cmake
foreach(var ART LAYOUTS STAGE BSDTAR OUT)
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

# A sorted list keeps the archive's order stable from build to build.
file(GLOB_RECURSE files RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT files)
list(JOIN files "\n" listing)
file(WRITE "${STAGE}.list" "${listing}\n")
file(REMOVE "${OUT}.tmp")
execute_process(
  COMMAND "${BSDTAR}" --format 7zip --options 7zip:compression=lzma2 -cf "${OUT}.tmp" -C "${STAGE}" -T "${STAGE}.list"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "bsdtar failed: ${rc}")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
