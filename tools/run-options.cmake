# Prepares the terminal's LocalOptions.json for tools/start-terminal.sh, keeping
# the settings saved in it by earlier runs.
#   cmake -DOPTIONS_FILE=PATH -DSIM_PORT=N [-DUNPAIRED=1] -P run-options.cmake
# Bound (the default): a file that already dials 127.0.0.1:SIM_PORT at start
# is left as it is; in any other file the binding members are emptied, as
# removing the pairing does, and "ServerAddr", "RealServerAddr" and
# "ServerPort" are set to the simulator. Unbound: the binding members are
# emptied unless they all already are. A missing or empty file, or one that is
# not a JSON object (the terminal would start from no options anyway; it is
# kept as LocalOptions.json.unreadable, as the terminal keeps one), is written
# anew: the simulator's binding only, or "{}".
cmake_minimum_required(VERSION 3.19)

set(sim_addr 127.0.0.1)
# What removing the pairing empties.
set(binding ServerAddr ServerPort RealServerAddr Cookies LocalOptions ClientGUID)

# Written beside and renamed over: a write cut short (a full disk) leaves the
# file as it was, and a "LocalOptions.json.tmp" that the terminal removes as
# the leftover of a save of its own.
function(write_options text)
    file(WRITE "${OPTIONS_FILE}.tmp" "${text}")
    # file(WRITE) misses a failure that comes only when the file is closed.
    file(READ "${OPTIONS_FILE}.tmp" written)
    if(NOT "${written}" STREQUAL "${text}")
        file(REMOVE "${OPTIONS_FILE}.tmp")
        message(FATAL_ERROR "«${OPTIONS_FILE}.tmp» записан не целиком: нет места на диске?")
    endif()
    file(RENAME "${OPTIONS_FILE}.tmp" "${OPTIONS_FILE}")
endfunction()

if(EXISTS "${OPTIONS_FILE}")
    file(READ "${OPTIONS_FILE}" options)
    string(JSON kind ERROR_VARIABLE error TYPE "${options}")
else()
    set(kind MISSING)
endif()

if(NOT "${kind}" STREQUAL "OBJECT")
    if(NOT "${kind}" STREQUAL "MISSING" AND NOT "${options}" STREQUAL "")
        file(RENAME "${OPTIONS_FILE}" "${OPTIONS_FILE}.unreadable")
    endif()
    if(UNPAIRED)
        write_options("{}")
    else()
        write_options("{\"ServerAddr\":\"${sim_addr}\",\"RealServerAddr\":\"${sim_addr}\",\"ServerPort\":\"${SIM_PORT}\"}")
    endif()
    return()
endif()

# The terminal reads string members only; anything else counts as empty.
function(option_text name out)
    string(JSON type ERROR_VARIABLE error TYPE "${options}" "${name}")
    set(value "")
    if("${type}" STREQUAL "STRING")
        string(JSON value GET "${options}" "${name}")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

if(UNPAIRED)
    set(bound FALSE)
    foreach(name IN LISTS binding)
        option_text(${name} value)
        if(NOT "${value}" STREQUAL "")
            set(bound TRUE)
        endif()
    endforeach()
    if(NOT bound)
        return()
    endif()
else()
    # The terminal dials the address that last answered, else the one given.
    option_text(RealServerAddr address)
    if("${address}" STREQUAL "")
        option_text(ServerAddr address)
    endif()
    option_text(ServerPort port)
    if("${port}" STREQUAL "")
        option_text(RealServerPort port)
    endif()
    if("${address}" STREQUAL "${sim_addr}" AND "${port}" STREQUAL "${SIM_PORT}")
        return()
    endif()
endif()

foreach(name IN LISTS binding)
    string(JSON options SET "${options}" "${name}" "\"\"")
endforeach()
if(NOT UNPAIRED)
    string(JSON options SET "${options}" ServerAddr "\"${sim_addr}\"")
    string(JSON options SET "${options}" RealServerAddr "\"${sim_addr}\"")
    string(JSON options SET "${options}" ServerPort "\"${SIM_PORT}\"")
endif()
write_options("${options}")
