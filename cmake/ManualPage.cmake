# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the manual page from the built program's own help, in English, so that
# a command's options reach the page as they reach --help: the synopsis, the
# options and each command (from the list at the end of "tolvane --help") come
# from the help texts; what --help does not say (description, environment,
# files, exit status) comes from TEMPLATE, at its @SYNOPSIS@ and @OPTIONS@ lines.
#   cmake -DPROGRAM=tolvane -DTEMPLATE=tolvane.1.in -DOUTPUT=tolvane.1 -DVERSION=0.1.0 -P ManualPage.cmake

cmake_policy(VERSION 3.25)

# CMake lists split at semicolons and keep brackets together: both stand in
# for themselves in the help texts until the page is written.
string(ASCII 31 kSemicolon)
string(ASCII 30 kOpen)
string(ASCII 29 kClose)

# English: the table compiled into the program.
set(ENV{LC_ALL} "C.UTF-8")
unset(ENV{LANGUAGE})
# A sanitizer build's program must not fail the build on what it leaves at exit.
set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")

function(help_of words out)
  separate_arguments(arguments UNIX_COMMAND "${words} --help")
  execute_process(COMMAND "${PROGRAM}" ${arguments} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${words} --help ended with ${status}")
  endif()
  string(REPLACE ";" "${kSemicolon}" text "${text}")
  string(REPLACE "[" "${kOpen}" text "${text}")
  string(REPLACE "]" "${kClose}" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Roff for text: backslashes and hyphens escaped, no line taken for a request.
function(roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Splits a help text into its usage lines, description and the entries of its
# sections ("Options:", "Arguments:", "Commands:"): each entry NAME<tab>TEXT,
# with the lines Qt wrapped joined again.
function(parse_help text prefix)
  string(REPLACE "\n" ";" lines "${text}")
  set(usage "")
  set(description "")
  set(section "")
  set(entries_Options "")
  set(entries_Arguments "")
  set(entries_Commands "")
  set(entry "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(Options|Arguments|Commands):$")
      if(entry)
        list(APPEND entries_${section} "${entry}")
        set(entry "")
      endif()
      set(section "${CMAKE_MATCH_1}")
    elseif(section STREQUAL "")
      if(line MATCHES "^Usage: (.*)$")
        list(APPEND usage "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^       (tolvane [^(]*[^ (])")
        # The general help's second usage line, without its note.
        list(APPEND usage "${CMAKE_MATCH_1}")
      elseif(NOT line STREQUAL "")
        string(APPEND description "${line}\n")
      endif()
    elseif(line MATCHES "^  ([^ ]+( [^ ]+)*)  +([^ ].*)$")
      if(entry)
        list(APPEND entries_${section} "${entry}")
      endif()
      set(entry "${CMAKE_MATCH_1}\t${CMAKE_MATCH_3}")
    elseif(line MATCHES "^ +([^ ].*)$" AND entry)
      string(APPEND entry " ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(entry)
    list(APPEND entries_${section} "${entry}")
  endif()
  foreach(name usage description entries_Options entries_Arguments entries_Commands)
    set(${prefix}_${name} "${${name}}" PARENT_SCOPE)
  endforeach()
endfunction()

# A section's entries as tagged paragraphs.
function(tagged_paragraphs entries out)
  set(page "")
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "^([^\t]*)\t(.*)$" ignored "${entry}")
    roff("${CMAKE_MATCH_1}" name)
    roff("${CMAKE_MATCH_2}" text)
    string(APPEND page ".TP\n.B ${name}\n${text}\n")
  endforeach()
  set(${out} "${page}" PARENT_SCOPE)
endfunction()

function(synopsis_lines usage out)
  set(page "")
  foreach(line IN LISTS usage)
    string(REGEX REPLACE "^tolvane ?" "" line "${line}")
    roff("${line}" line)
    string(APPEND page ".br\n.B tolvane\n${line}\n")
  endforeach()
  set(${out} "${page}" PARENT_SCOPE)
endfunction()

help_of("" general)
parse_help("${general}" general)
if(NOT general_entries_Commands OR NOT general_entries_Options)
  message(FATAL_ERROR "tolvane --help lists no options or no commands:\n${general}")
endif()

synopsis_lines("${general_usage}" synopsis)
tagged_paragraphs("${general_entries_Options}" options)
tagged_paragraphs("${general_entries_Arguments}" arguments)
set(options "${options}${arguments}.SH COMMANDS\n")
foreach(command IN LISTS general_entries_Commands)
  string(REGEX REPLACE "\t.*" "" words "${command}")
  help_of("${words}" help)
  parse_help("${help}" command)
  synopsis_lines("${command_usage}" lines)
  string(APPEND synopsis "${lines}")
  roff("tolvane ${words}" heading)
  roff("${command_description}" description)
  tagged_paragraphs("${command_entries_Options}" command_options)
  tagged_paragraphs("${command_entries_Arguments}" command_arguments)
  string(APPEND options ".SS ${heading}\n${description}${command_options}${command_arguments}")
endforeach()
string(REGEX REPLACE "^\\.br\n" "" synopsis "${synopsis}")

file(READ "${TEMPLATE}" page)
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@SYNOPSIS@\n" "${synopsis}" page "${page}")
string(REPLACE "@OPTIONS@\n" "${options}" page "${page}")
string(REPLACE "${kSemicolon}" ";" page "${page}")
string(REPLACE "${kOpen}" "[" page "${page}")
string(REPLACE "${kClose}" "]" page "${page}")
file(WRITE "${OUTPUT}.new" "${page}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
