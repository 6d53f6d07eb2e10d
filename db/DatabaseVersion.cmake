# Packs the schema scripts into the upgrade resource: a zip holding
# "database_versions.cds", a data packet with one row (Version, Script) per
# script "V<version>_*.sql" of SCHEMA_DIR, in ascending version order.
# Run with: cmake -DSCHEMA_DIR=... -DOUT_DIR=... -P DatabaseVersion.cmake
file(GLOB _scripts ${SCHEMA_DIR}/V*.sql)
set(_rows "")
set(_pairs "")
foreach(_f ${_scripts})
  get_filename_component(_name ${_f} NAME)
  if(NOT _name MATCHES "^[Vv]([0-9]+)_.*\\.[Ss][Qq][Ll]$")
    continue()
  endif()
  math(EXPR _ver "${CMAKE_MATCH_1}")
  # Zero-padded key so that the list sorts by version.
  string(LENGTH "${_ver}" _len)
  set(_key "${_ver}")
  while(_len LESS 10)
    set(_key "0${_key}")
    math(EXPR _len "${_len} + 1")
  endwhile()
  list(APPEND _pairs "${_key}|${_f}")
endforeach()
list(SORT _pairs)
foreach(_p ${_pairs})
  string(REPLACE "|" ";" _parts "${_p}")
  list(GET _parts 0 _key)
  list(GET _parts 1 _f)
  math(EXPR _ver "${_key}")
  file(READ ${_f} _text)
  string(REPLACE "&" "&amp;" _text "${_text}")
  string(REPLACE "<" "&lt;" _text "${_text}")
  string(REPLACE ">" "&gt;" _text "${_text}")
  string(REPLACE "\"" "&quot;" _text "${_text}")
  string(REPLACE "\r" "&#13;" _text "${_text}")
  string(REPLACE "\n" "&#10;" _text "${_text}")
  string(REPLACE "\t" "&#9;" _text "${_text}")
  string(APPEND _rows "<ROW Version=\"${_ver}\" Script=\"${_text}\"/>")
endforeach()
file(WRITE ${OUT_DIR}/database_versions.cds
  "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
  "<FIELD attrname=\"Version\" fieldtype=\"i4\"/><FIELD attrname=\"Script\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
  "</FIELDS><PARAMS/></METADATA><ROWDATA>${_rows}</ROWDATA></DATAPACKET>")
file(REMOVE ${OUT_DIR}/database_versions.zip)
file(ARCHIVE_CREATE OUTPUT ${OUT_DIR}/database_versions.zip PATHS database_versions.cds FORMAT zip)
