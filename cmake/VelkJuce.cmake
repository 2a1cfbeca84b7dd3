# The JUCE modules, compiled once into one static library that every plug-in,
# test and tool links. The module interface targets add their sources to
# whatever links them, so only velk_juce links them; its users get the include
# paths and definitions through its interface.

add_library(velk_juce STATIC)

target_link_libraries(velk_juce PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_audio_basics
    juce::juce_audio_processors
    juce::juce_audio_formats
    juce::juce_dsp)

set(VELK_JUCE_DEFINITIONS
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_VST3_CAN_REPLACE_VST2=0)

target_compile_definitions(velk_juce PUBLIC ${VELK_JUCE_DEFINITIONS})

# Re-export what the module targets give to their users (include paths,
# JUCE_MODULE_AVAILABLE_*, JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED) without their sources.
target_include_directories(velk_juce INTERFACE
    $<TARGET_PROPERTY:velk_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(velk_juce INTERFACE
    $<TARGET_PROPERTY:velk_juce,COMPILE_DEFINITIONS>)

# Debian's JUCE is built against the system libraries; a static library of its
# modules has to hand them on to the final link.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_JUCE_DEPS REQUIRED IMPORTED_TARGET
    freetype2 fontconfig libpng libjpeg zlib)
find_package(Threads REQUIRED)
target_link_libraries(velk_juce PUBLIC PkgConfig::VELK_JUCE_DEPS Threads::Threads ${CMAKE_DL_LIBS} rt)

target_compile_options(velk_juce PRIVATE -w)
set_target_properties(velk_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)

include("${CMAKE_CURRENT_LIST_DIR}/VelkJucePatches.cmake")
