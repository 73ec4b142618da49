# Inlines a page of this folder: its style sheets and its modules (wrapped by
# bundle.js.in) go into the page template, and the page is written as a C++
# header holding the text before and after its data.
#   cmake -DVIEWER_DIR=<this folder> -DPAGE=replay/page.html -DSTYLES=a.css,b/c.css
#         -DMODULES=a/x.js,a/y.js -DENTRY=a/y.js -DNAME=<namespace> -DOUTPUT=<header>
#         -P embed.cmake
# Module names are their paths in this folder, as the modules require them.
# With -DFRAME=<template> -DTITLE=<title>, PAGE is only the page's own part:
# it goes in the template's @BODY@, and TITLE in its @TITLE@ (pages that
# share their head, header and scripts' places keep them once, there).
cmake_minimum_required(VERSION 3.25)
file(READ ${VIEWER_DIR}/${PAGE} page)
if(DEFINED FRAME AND NOT FRAME STREQUAL "")
  file(READ ${VIEWER_DIR}/${FRAME} frame)
  string(REPLACE "@TITLE@" "${TITLE}" frame "${frame}")
  string(REPLACE "@BODY@" "${page}" page "${frame}")
endif()
string(REPLACE "," ";" STYLES "${STYLES}")
string(REPLACE "," ";" MODULES "${MODULES}")
set(style "")
foreach(part IN LISTS STYLES)
  file(READ ${VIEWER_DIR}/${part} text)
  string(APPEND style "${text}\n")
endforeach()
set(modules "")
foreach(part IN LISTS MODULES)
  file(READ ${VIEWER_DIR}/${part} text)
  string(APPEND modules "\"${part}\": function (exports, require, module) {\n${text}\n},\n")
endforeach()
if(NOT "${ENTRY}" IN_LIST MODULES)
  message(FATAL_ERROR "the entry module ${ENTRY} is not among the modules of ${PAGE}")
endif()
file(READ ${VIEWER_DIR}/bundle.js.in script)
string(REPLACE "@MODULES@" "${modules}" script "${script}")
string(REPLACE "@ENTRY@" "${ENTRY}" script "${script}")

# The browser would end the inlined style or script at these, whatever the
# quoting inside.
string(TOLOWER "${script}" lower)
foreach(marker "</script" "<!--")
  string(FIND "${lower}" "${marker}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the viewer's script contains \"${marker}\", which would end it inside the page")
  endif()
endforeach()
# Text reaches the pages only as text (dom.js): no script may hand a string to
# the HTML parser.
foreach(sink "innerHTML" "outerHTML" "insertAdjacentHTML" "document.write" "createContextualFragment")
  string(FIND "${script}" "${sink}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the viewer's script uses ${sink}: put text in as text (viewer/dom.js)")
  endif()
endforeach()
string(TOLOWER "${style}" lower)
string(FIND "${lower}" "</style" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the viewer's style sheet contains \"</style\"")
endif()

string(REPLACE "@STYLE@" "${style}" page "${page}")
string(REPLACE "@SCRIPT@" "${script}" page "${page}")
string(FIND "${page}" "@DATA@" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no @DATA@ place for its data")
endif()
string(SUBSTRING "${page}" 0 ${at} before)
math(EXPR at "${at} + 6")
string(SUBSTRING "${page}" ${at} -1 after)

# A raw string's delimiter has at most 16 characters.
string(SUBSTRING "${NAME}" 0 16 delimiter)
string(FIND "${page}" ")${delimiter}\"" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the viewer page contains the raw string's end \")${delimiter}\"\"")
endif()

file(WRITE ${OUTPUT} "// Generated at build time from the files in viewer/; edit those instead.
#pragma once

#include <string_view>

namespace slotduel::${NAME} {

inline constexpr std::string_view before_data = R\"${delimiter}(${before})${delimiter}\";
inline constexpr std::string_view after_data = R\"${delimiter}(${after})${delimiter}\";

}  // namespace slotduel::${NAME}
")
