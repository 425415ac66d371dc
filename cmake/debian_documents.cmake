# The two documents a Debian package must carry in /usr/share/doc/zemrath, made from the
# repository's own at configure time:
# - copyright, in Debian's machine-readable format, with the text of LICENSE;
# - changelog, NEWS.md in the format of a Debian changelog, which is the format lintian
#   and the package tools read a native package's changelog.gz in.
set(ZEMRATH_PACKAGE_MAINTAINER "the zemrath authors <zemrath@users.invalid>"
  CACHE STRING "Maintainer field of the Debian package: name <address>")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NEWS.md)

# LICENSE: a title line, the copyright line, then the permission text.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
list(GET license_lines 0 license_title)
list(GET license_lines 2 license_copyright)
if(NOT license_title STREQUAL "MIT License"
   OR NOT license_copyright MATCHES "^Copyright \\(c\\) ([0-9]+ .+)$")
  message(FATAL_ERROR "LICENSE does not begin with the MIT title and a copyright line")
endif()
set(copyright_holders ${CMAKE_MATCH_1})
# file(STRINGS) leaves out empty lines: each paragraph after the first is put back
# behind the " ." that stands for an empty line in a Debian field.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" license_text "${license_text}")
string(REGEX REPLACE "\n+$" "" license_text "${license_text}")
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
# Written only when changed, so that an unchanged document is not installed again.
function(zemrath_write_document name content)
  file(WRITE ${CMAKE_BINARY_DIR}/doc/${name}.new "${content}")
  file(COPY_FILE ${CMAKE_BINARY_DIR}/doc/${name}.new ${CMAKE_BINARY_DIR}/doc/${name}
    ONLY_IF_DIFFERENT)
  file(REMOVE ${CMAKE_BINARY_DIR}/doc/${name}.new)
endfunction()

# Test data under another licence, which keeps its notice beside it and is never
# installed, is named for what it is.
set(other_files "")
set(other_licences "")
if(EXISTS ${PROJECT_SOURCE_DIR}/tests/dos/freedos/COPYING)
  string(CONCAT other_files
    "Files: tests/dos/freedos/*\n"
    "Copyright: the authors of the FreeDOS kernel and of FreeCOM\n"
    "License: GPL-2\n"
    "Comment: A FreeDOS boot diskette, test data only: never installed.\n"
    "\n")
  string(CONCAT other_licences
    "\n"
    "License: GPL-2\n"
    " On Debian systems, the complete text of the GNU General Public License\n"
    " version 2 can be found in /usr/share/common-licenses/GPL-2.\n")
endif()
string(CONCAT copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: zemrath\n"
  "\n"
  "Files: *\n"
  "Copyright: ${copyright_holders}\n"
  "License: Expat\n"
  "\n"
  "${other_files}"
  "License: Expat\n"
  "${license_text}\n"
  "${other_licences}")
zemrath_write_document(copyright "${copyright}")

# The weekday of a date, for the changelog's RFC 5322 time stamps.
function(zemrath_weekday year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR weekday
    "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# NEWS.md: "## VERSION (YYYY-MM-DD)" opens a release; its items ("- ", indented "  - "
# within) become the entry's lines, each indented by two more columns with "* " for a
# top-level item; the entry ends with the maintainer and the release's date.
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
# Its semicolons are kept out of CMake's way as they go through a list.
file(READ ${PROJECT_SOURCE_DIR}/NEWS.md news)
string(REPLACE ";" "<semicolon>" news "${news}")
string(REPLACE "\n" ";" news_lines "${news}")
set(changelog "")
set(trailer "")
foreach(line IN LISTS news_lines)
  if(line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
    string(APPEND changelog "${trailer}zemrath (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
    set(year ${CMAKE_MATCH_2})
    math(EXPR month "${CMAKE_MATCH_3}")
    math(EXPR day "${CMAKE_MATCH_4}")
    zemrath_weekday(${year} ${month} ${day} weekday)
    math(EXPR index "${month} - 1")
    list(GET months ${index} month_name)
    set(trailer "\n -- ${ZEMRATH_PACKAGE_MAINTAINER}  ${weekday}, ${CMAKE_MATCH_4} ${month_name} ${year} 00:00:00 +0000\n\n")
  elseif(line MATCHES "^#" OR line STREQUAL "")
    # The title of the file, and the empty lines between paragraphs.
  elseif(trailer STREQUAL "")
    message(FATAL_ERROR "NEWS.md: text before the first release heading: ${line}")
  elseif(line MATCHES "^- (.*)$")
    string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
  else()
    string(APPEND changelog "  ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "\n\n$" "\n" trailer "${trailer}")
string(REPLACE "<semicolon>" ";" changelog "${changelog}")
zemrath_write_document(changelog "${changelog}${trailer}")
