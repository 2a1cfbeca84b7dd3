# velk_add_plugin(TARGET DrumloEq PRODUCT "Drumlo EQ" CODE Dreq SOURCES a.cpp b.cpp
#                 [LV2_CHANNELS "{2, 2}"])
#
# Builds one plug-in in every format of this platform:
#   <TARGET>            static library: the plug-in's own code (tests link it too)
#   <TARGET>_VST3       bundles/VST3/<PRODUCT>.vst3
#   <TARGET>_LV2        bundles/LV2/<PRODUCT>.lv2 (URI urn:velk:<product-slug>)
#   <TARGET>_Component  bundles/Component/<PRODUCT>.component (our own component layer)
# and adds the plug-in to the list that `make install` copies and the host's demo finds.

set_property(GLOBAL PROPERTY VELK_PLUGINS "")

# Debian's JUCE replaces the LV2URI argument and then warns that the result is
# not an http URI; the URI that counts is the JucePlugin_LV2URI definition below.
function(message mode)
    if(mode STREQUAL "WARNING" AND "${ARGN}" MATCHES "LV2URI should be well-formed")
        return()
    endif()
    _message(${mode} ${ARGN})
endfunction()

function(velk_product_slug product out_var)
    string(TOLOWER "${product}" slug)
    string(REGEX REPLACE "[^a-z0-9]+" "-" slug "${slug}")
    string(REGEX REPLACE "^-|-$" "" slug "${slug}")
    set(${out_var} "${slug}" PARENT_SCOPE)
endfunction()

function(velk_add_plugin)
    cmake_parse_arguments(ARG "" "TARGET;PRODUCT;CODE;LV2_CHANNELS" "SOURCES" ${ARGN})
    if(NOT ARG_TARGET OR NOT ARG_PRODUCT OR NOT ARG_CODE)
        message(FATAL_ERROR "velk_add_plugin needs TARGET, PRODUCT and CODE")
    endif()
    if(NOT ARG_LV2_CHANNELS)
        set(ARG_LV2_CHANNELS "{2, 2}")
    endif()

    velk_product_slug("${ARG_PRODUCT}" slug)
    set(lv2_uri "urn:velk:${slug}")

    juce_add_plugin(${ARG_TARGET}
        PRODUCT_NAME "${ARG_PRODUCT}"
        PLUGIN_NAME "${ARG_PRODUCT}"
        COMPANY_NAME "Velk Design"
        COMPANY_WEBSITE "https://velk.design"
        BUNDLE_ID "design.velk.${slug}"
        PLUGIN_MANUFACTURER_CODE Velk
        PLUGIN_CODE ${ARG_CODE}
        VERSION ${PROJECT_VERSION}
        FORMATS VST3 LV2
        LV2URI "${lv2_uri}"
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        VST3_CATEGORIES Fx
        COPY_PLUGIN_AFTER_BUILD FALSE)

    target_sources(${ARG_TARGET} PRIVATE ${ARG_SOURCES})
    target_include_directories(${ARG_TARGET} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${ARG_TARGET} PUBLIC velk_common)
    target_compile_definitions(${ARG_TARGET} PUBLIC JucePlugin_LV2URI="${lv2_uri}")
    target_compile_options(${ARG_TARGET} PRIVATE -Wall -Wextra)
    set_target_properties(${ARG_TARGET} PROPERTIES
        ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
        LIBRARY_OUTPUT_DIRECTORY "${VELK_BUNDLE_DIR}")

    # The VST3 client compiles against the patched copy of its module.
    target_include_directories(${ARG_TARGET}_VST3 BEFORE PRIVATE "${VELK_JUCE_PATCHED_DIR}")

    # JUCE 7.0.5's LV2 client has one fixed channel layout per plug-in. It also
    # leaves a sidechain bus that is off by default out of the LV2 ports: with
    # those ports declared optional, the client reads them unchecked and crashes
    # when a host leaves them unconnected.
    target_compile_definitions(${ARG_TARGET}_LV2 PRIVATE
        "JucePlugin_PreferredChannelConfigurations=${ARG_LV2_CHANNELS}")

    velk_add_component(${ARG_TARGET} "${ARG_PRODUCT}" ${ARG_CODE})

    set_property(GLOBAL APPEND PROPERTY VELK_PLUGINS ${ARG_TARGET})
endfunction()
