# Debian's JUCE 7.0.5 VST3 client allocates on the audio thread: it copies a
# channel mapping (which holds a std::vector) in every process call. The
# modules are compiled as Debian installs them, except that the VST3 client is
# compiled from a copy of its module in the build tree with one line changed.
# A line that is not found stops the configure.

set(VELK_JUCE_PATCHED_DIR "${CMAKE_BINARY_DIR}/juce-patched")

# Copies module into the build tree and replaces the one line `old` of `file`
# (relative to the module) by `new`.
function(velk_patch_juce_module module file old new)
    set(source "${JUCE_MODULES_DIR}/${module}")
    set(copy "${VELK_JUCE_PATCHED_DIR}/${module}")
    file(COPY "${source}" DESTINATION "${VELK_JUCE_PATCHED_DIR}" PATTERN "${file}" EXCLUDE)

    # file(READ) drops carriage returns: put them back where the file has them.
    file(READ "${source}/${file}" text)
    file(READ "${source}/${file}" hex HEX)
    string(FIND "${hex}" "0d0a" crlf)
    string(FIND "${text}" "${old}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "JUCE patch: '${old}' is not in ${source}/${file}; "
                            "this JUCE is not the 7.0.5 the patch was made for")
    endif()
    string(REPLACE "${old}" "${new}" patched "${text}")
    string(FIND "${patched}" "${old}" again)
    if(NOT again EQUAL -1)
        message(FATAL_ERROR "JUCE patch: '${old}' occurs more than once in ${source}/${file}")
    endif()
    if(NOT crlf EQUAL -1)
        string(REPLACE "\n" "\r\n" patched "${patched}")
    endif()

    # Written only when it changes, so that a new configure rebuilds nothing.
    set(existing "")
    if(EXISTS "${copy}/${file}")
        file(READ "${copy}/${file}" existing)
        if(NOT crlf EQUAL -1)
            string(REPLACE "\n" "\r\n" existing "${existing}")
        endif()
    endif()
    if(NOT existing STREQUAL patched)
        file(WRITE "${copy}/${file}" "${patched}")
    endif()
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}/${file}")
endfunction()

# VST3: the mapping is taken by reference. The wrapper includes the header as
# <juce_audio_processors/...>, so the copy goes first on the VST3 targets'
# include path (velk_add_plugin).
velk_patch_juce_module(juce_audio_processors format_types/juce_VST3Common.h
    "const auto mapping = map[busIndex];"
    "const auto& mapping = map[busIndex];")
