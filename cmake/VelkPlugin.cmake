# velk_add_plugin(TARGET DrumloEq PRODUCT "Drumlo EQ" CODE Dreq KIND ParaEQ SOURCES a.cpp b.cpp)
#
# Builds one plug-in in every format of this platform:
#   <TARGET>            static library: the plug-in's own code (tests link it too)
#   <TARGET>_VST3       bundles/VST3/<PRODUCT>.vst3
#   <TARGET>_LV2        bundles/LV2/<PRODUCT>.lv2 (our own LV2 entry, URI urn:velk:<product-slug>)
#   <TARGET>_Component  bundles/Component/<PRODUCT>.component (our own component layer)
# and adds the plug-in to the list that `make install` copies and the host's demo finds.
#
# KIND (one or more) names what the plug-in is, for the hosts' plug-in lists:
# the LV2 class and the VST3 category.
#   EQ          lv2:EQPlugin          Fx|EQ
#   ParaEQ      lv2:ParaEQPlugin      Fx|EQ
#   Compressor  lv2:CompressorPlugin  Fx|Dynamics
#   Limiter     lv2:LimiterPlugin     Fx|Dynamics
#   Expander    lv2:ExpanderPlugin    Fx|Dynamics
#   Dynamics    lv2:DynamicsPlugin    Fx|Dynamics
#   Filter      lv2:FilterPlugin      Fx|Filter

set_property(GLOBAL PROPERTY VELK_PLUGINS "")

set(_velk_kinds EQ ParaEQ Compressor Limiter Expander Dynamics Filter)
set(_velk_kind_lv2 EQPlugin ParaEQPlugin CompressorPlugin LimiterPlugin ExpanderPlugin DynamicsPlugin FilterPlugin)
set(_velk_kind_vst3 EQ EQ Dynamics Dynamics Dynamics Dynamics Filter)

# The LV2 classes and VST3 categories of a list of kinds.
function(velk_plugin_kinds kinds lv2_var vst3_var)
    set(lv2 "")
    set(vst3 Fx)
    foreach(kind IN LISTS kinds)
        list(FIND _velk_kinds "${kind}" at)
        if(at LESS 0)
            message(FATAL_ERROR "unknown plug-in KIND '${kind}' (one of: ${_velk_kinds})")
        endif()
        list(GET _velk_kind_lv2 ${at} class)
        list(GET _velk_kind_vst3 ${at} category)
        list(APPEND lv2 ${class})
        list(APPEND vst3 ${category})
    endforeach()
    list(REMOVE_DUPLICATES vst3)
    set(${lv2_var} "${lv2}" PARENT_SCOPE)
    set(${vst3_var} "${vst3}" PARENT_SCOPE)
endfunction()

function(velk_product_slug product out_var)
    string(TOLOWER "${product}" slug)
    string(REGEX REPLACE "[^a-z0-9]+" "-" slug "${slug}")
    string(REGEX REPLACE "^-|-$" "" slug "${slug}")
    set(${out_var} "${slug}" PARENT_SCOPE)
endfunction()

function(velk_add_plugin)
    cmake_parse_arguments(ARG "" "TARGET;PRODUCT;CODE" "SOURCES;KIND" ${ARGN})
    if(NOT ARG_TARGET OR NOT ARG_PRODUCT OR NOT ARG_CODE)
        message(FATAL_ERROR "velk_add_plugin needs TARGET, PRODUCT and CODE")
    endif()
    velk_plugin_kinds("${ARG_KIND}" lv2_classes vst3_categories)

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
        FORMATS VST3
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        VST3_CATEGORIES ${vst3_categories}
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

    velk_add_component(${ARG_TARGET} "${ARG_PRODUCT}" ${ARG_CODE})
    velk_add_lv2(${ARG_TARGET} "${ARG_PRODUCT}" "${lv2_classes}")

    set_property(GLOBAL APPEND PROPERTY VELK_PLUGINS ${ARG_TARGET})
endfunction()
