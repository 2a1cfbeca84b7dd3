# Debian's JUCE 7.0.5 plug-in clients allocate on the audio thread:
#   - the VST3 client copies a channel mapping (which holds a std::vector) in
#     every process call;
#   - the LV2 client resizes its buffer keeping its content, which allocates
#     whenever a block is longer than the one before.
# The modules are compiled as Debian installs them, except that the VST3 and
# LV2 clients are compiled from copies of the two modules in the build tree,
# each with one line changed. A line that is not found stops the configure.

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

# LV2: the input is copied into the buffer right after the resize, so its old
# content need not be kept, and the buffer prepared for the largest block is
# reused.
velk_patch_juce_module(juce_audio_plugin_client LV2/juce_LV2_Client.cpp
    "audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), true, false, true);"
    "audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), false, false, true);")
get_target_property(_velk_lv2_sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
string(REPLACE "${JUCE_MODULES_DIR}/juce_audio_plugin_client/" "${VELK_JUCE_PATCHED_DIR}/juce_audio_plugin_client/"
       _velk_lv2_patched "${_velk_lv2_sources}")
string(FIND "${_velk_lv2_patched}" "${VELK_JUCE_PATCHED_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp" _at)
if(_at EQUAL -1)
    message(FATAL_ERROR "JUCE patch: the LV2 client's sources are not where JUCE's CMake put them in 7.0.5")
endif()
set_property(TARGET juce_audio_plugin_client_LV2 PROPERTY INTERFACE_SOURCES "${_velk_lv2_patched}")
