/*
 * velk_component.h: the component layer between a host and a Velk plug-in.
 *
 * Plain C. A component is a shared object inside a bundle; the host finds it
 * through the bundle's registration file, loads it, calls its factory to get
 * an instance record, opens the instance and then reaches every other
 * operation through the record's lookup entry.
 *
 * ---------------------------------------------------------------------------
 * Bundle layout
 *
 *   <Product>.component/
 *       Contents/Info.plist            registration file (below)
 *       Contents/Linux/<Product>.so    the component shared object
 *
 * Registration file (Contents/Info.plist): XML in the property-list style,
 * written by the build. The top-level <dict> holds these keys; every <key>
 * line is followed on the same line by its value, a <string> or <integer>,
 * and each key appears once per <dict>:
 *
 *   <?xml version="1.0" encoding="UTF-8"?>
 *   <plist version="1.0">
 *   <dict>
 *     <key>CFBundleName</key><string>Drumlo EQ</string>
 *     <key>CFBundleExecutable</key><string>Drumlo EQ.so</string>
 *     <key>CFBundleIdentifier</key><string>design.velk.drumlo-eq</string>
 *     <key>AudioComponents</key>
 *     <array>
 *       <dict>
 *         <key>type</key><string>aufx</string>
 *         <key>subtype</key><string>Dreq</string>
 *         <key>manufacturer</key><string>Velk</string>
 *         <key>name</key><string>Velk Design: Drumlo EQ</string>
 *         <key>version</key><integer>65536</integer>
 *         <key>factoryFunction</key><string>Drumlo_EQAUFactory</string>
 *       </dict>
 *     </array>
 *   </dict>
 *   </plist>
 *
 *   CFBundleExecutable  file name of the shared object in Contents/Linux/
 *   type, subtype, manufacturer  four-character codes (VELK_FOURCC of the
 *                       four characters in order); type is "aufx" (effect)
 *   name                "<manufacturer name>: <product name>"
 *   version             major << 16 | minor << 8 | patch
 *   factoryFunction     the exported factory to dlsym; the shared object also
 *                       exports the identical `JuceAUFactory`
 *   Text in <string> uses the XML escapes &amp; &lt; &gt;.
 *
 * ---------------------------------------------------------------------------
 * Life of an instance
 *
 *   VelkFactoryFunction f = dlsym(lib, factoryFunction);
 *   VelkPlugInInterface* unit = f(&description);    // or f(NULL)
 *   unit->open(unit);                                // creates the processor
 *   set stream formats, maximum frames per slice     // while uninitialized
 *   Initialize                                       // applies the layout, prepares
 *   loop: Render ..., DispatchMessages               // see "Threads"
 *   Uninitialize
 *   unit->close(unit);                               // frees the record
 *
 * Every method takes the record returned by the factory as `self`.
 *
 * ---------------------------------------------------------------------------
 * Threads and the message thread
 *
 * The plug-ins run on JUCE, whose asynchronous updates (the latency report
 * after the Live switch flips), editor timers and parameter attachments need
 * a message thread. The layer makes the host's main thread that thread:
 *
 * - The thread that opens the first instance becomes the message thread; the
 *   layer starts JUCE's GUI and message manager there and shuts them down when
 *   the last instance closes. open, close, Initialize, Uninitialize, Reset,
 *   the properties and DispatchMessages must all be called on that thread.
 * - Nothing is delivered on its own: the host calls DispatchMessages (a
 *   selector below) regularly, e.g. between render calls, and it delivers
 *   every message that is pending at that moment on the calling thread. A
 *   latency change requested by the audio thread becomes visible in the
 *   latency property only after such a call.
 * - Render may be called from another thread (the render thread), one call at
 *   a time, and only between Initialize and Uninitialize. It never allocates
 *   and runs nothing but the plug-in's processing. GetParameter and
 *   SetParameter may be called from any thread.
 * ---------------------------------------------------------------------------
 */
#ifndef VELK_COMPONENT_H
#define VELK_COMPONENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Four-character code, first character in the most significant byte. */
#define VELK_FOURCC(a, b, c, d) \
    (((uint32_t) (uint8_t) (a) << 24) | ((uint32_t) (uint8_t) (b) << 16) \
     | ((uint32_t) (uint8_t) (c) << 8) | (uint32_t) (uint8_t) (d))

#define VELK_TYPE_EFFECT VELK_FOURCC('a', 'u', 'f', 'x')

/* ------------------------------------------------------------------------ */
/* Status codes                                                              */

typedef int32_t VelkStatus;

enum
{
    velkNoErr                     = 0,
    velkErrInvalidProperty        = -1,  /* unknown property ID, or not in this scope */
    velkErrInvalidParameter       = -2,  /* parameter index out of range */
    velkErrInvalidScope           = -3,
    velkErrInvalidElement         = -4,  /* bus or parameter element out of range */
    velkErrFormatNotSupported     = -5,  /* channel count, rate or bus layout refused;
                                            render buffers that do not match the format */
    velkErrUninitialized          = -6,  /* render before Initialize */
    velkErrTooManyFrames          = -7,  /* render with more frames than the maximum */
    velkErrInvalidPropertyValue   = -8,  /* wrong data size, NULL pointer, bad value;
                                            GetProperty into a buffer too small */
    velkErrPropertyNotWritable    = -9,
    velkErrInitialized            = -10, /* property that can change only while uninitialized */
    velkErrNoEditor               = -11, /* editor operation with no editor open */
    velkErrFailed                 = -12  /* anything else (e.g. a PNG that could not be written) */
};

/* ------------------------------------------------------------------------ */
/* Component description                                                     */

typedef struct VelkComponentDescription
{
    uint32_t type;          /* VELK_TYPE_EFFECT */
    uint32_t subtype;       /* the plug-in's code, e.g. VELK_FOURCC('D','r','e','q') */
    uint32_t manufacturer;  /* VELK_FOURCC('V','e','l','k') */
    uint32_t flags;         /* 0; no flags are defined */
} VelkComponentDescription;

/* ------------------------------------------------------------------------ */
/* Plug-in interface record                                                  */

/* Any method; cast to the type its selector names before calling. */
typedef void (*VelkMethod) (void);

typedef struct VelkPlugInInterface
{
    /* Creates the plug-in's processor. Returns velkErrFailed when it cannot. */
    VelkStatus (*open) (void* self);
    /* Destroys the editor and the processor (uninitializing first) and frees
       the record; `self` is invalid afterwards. Also valid after a failed open. */
    VelkStatus (*close) (void* self);
    /* The method for a selector, or NULL for an unknown selector. */
    VelkMethod (*lookup) (int32_t selector);
    void* reserved;
} VelkPlugInInterface;

/* Exported twice by every component: as "<Product>AUFactory" (blanks and
   hyphens of the product name replaced by underscores, e.g.
   Drumlo_EQAUFactory, Frull_De_EsserAUFactory) and as JuceAUFactory.
   Returns a new, unopened instance record, or NULL when `description` is not
   NULL and its type, subtype or manufacturer differs from the component's. */
typedef VelkPlugInInterface* (*VelkFactoryFunction) (const VelkComponentDescription* description);

/* ------------------------------------------------------------------------ */
/* Selectors that lookup answers, and the methods they give                  */

enum
{
    velkSelInitialize        = 1,  /* VelkInitializeProc */
    velkSelUninitialize      = 2,  /* VelkUninitializeProc */
    velkSelReset             = 3,  /* VelkResetProc */
    velkSelGetPropertyInfo   = 4,  /* VelkGetPropertyInfoProc */
    velkSelGetProperty       = 5,  /* VelkGetPropertyProc */
    velkSelSetProperty       = 6,  /* VelkSetPropertyProc */
    velkSelGetParameter      = 7,  /* VelkGetParameterProc */
    velkSelSetParameter      = 8,  /* VelkSetParameterProc */
    velkSelRender            = 9,  /* VelkRenderProc */
    velkSelDispatchMessages  = 10  /* VelkDispatchMessagesProc */
};

typedef uint32_t VelkPropertyID;
typedef uint32_t VelkScope;

enum
{
    velkScopeGlobal = 0,
    velkScopeInput  = 1,  /* element = input bus: 0 main, 1 sidechain (where there is one) */
    velkScopeOutput = 2   /* element = output bus: 0 main */
};

/* Applies the stream formats as the bus layout (refused with
   velkErrFormatNotSupported when the plug-in does not accept it), then
   prepares the processor for the stream's sample rate and the maximum frames
   per slice, and sizes every buffer render needs. An initialized unit
   answers velkNoErr and stays as it is. */
typedef VelkStatus (*VelkInitializeProc) (void* self);

/* Returns to the uninitialized state (formats may change again). */
typedef VelkStatus (*VelkUninitializeProc) (void* self);

/* Clears the processing state: prepares the processor again with the same
   rate and maximum and resets it. velkErrUninitialized before Initialize. */
typedef VelkStatus (*VelkResetProc) (void* self);

/* Size in bytes of the property's data (0 for data of variable size that
   GetPropertyInfo does not measure) and whether SetProperty accepts it. Either
   out pointer may be NULL. */
typedef VelkStatus (*VelkGetPropertyInfoProc) (void* self, VelkPropertyID id, VelkScope scope,
                                               uint32_t element, uint32_t* outDataSize,
                                               int32_t* outWritable);

/* Copies the property's data into outData. *ioDataSize: in, the capacity of
   outData; out, the bytes written. With outData NULL only the size is
   returned. A capacity too small gives velkErrInvalidPropertyValue and the
   size needed in *ioDataSize. */
typedef VelkStatus (*VelkGetPropertyProc) (void* self, VelkPropertyID id, VelkScope scope,
                                           uint32_t element, void* outData, uint32_t* ioDataSize);

typedef VelkStatus (*VelkSetPropertyProc) (void* self, VelkPropertyID id, VelkScope scope,
                                           uint32_t element, const void* inData, uint32_t inDataSize);

/* Parameters are addressed by index, 0 .. count - 1 (see
   velkPropParameterList), with plain values in the parameter's own units
   (switches 0 or 1, selectors their item index). SetParameter clamps to the
   range and notifies the processor the way a host automation change does, so
   the audio thread sees the value at its next block. */
typedef VelkStatus (*VelkGetParameterProc) (void* self, uint32_t index, float* outValue);
typedef VelkStatus (*VelkSetParameterProc) (void* self, uint32_t index, float value);

/* One bus's audio for one render call: numChannels pointers to numFrames
   floats each. */
typedef struct VelkBuffers
{
    uint32_t numChannels;
    float* const* channels;
} VelkBuffers;

/* Runs the processor on numFrames frames.
   - input: the main input; numChannels must equal its stream format.
   - sidechain: the sidechain input, or NULL. Read only when the plug-in has a
     sidechain bus and the host enabled it (stream format with 1 or 2
     channels on input element 1); an enabled sidechain given as NULL is fed
     silence.
   - output: the main output; numChannels must equal its stream format. Its
     channel pointers may be the input's (in place) or separate buffers;
     other overlaps are not allowed.
   velkErrUninitialized before Initialize, velkErrTooManyFrames when numFrames
   exceeds the maximum frames per slice, velkErrFormatNotSupported when the
   channel counts do not match; the output is left untouched then. Zero
   frames do nothing. */
typedef VelkStatus (*VelkRenderProc) (void* self, uint32_t numFrames, const VelkBuffers* input,
                                      const VelkBuffers* sidechain, const VelkBuffers* output);

/* Delivers every message pending on the message thread (asynchronous
   updates, editor timers that fell due) and returns. Serves every instance
   of the component; call it on the thread that opened the first instance. */
typedef VelkStatus (*VelkDispatchMessagesProc) (void* self);

/* ------------------------------------------------------------------------ */
/* Properties                                                                */

/* R = GetProperty, W = SetProperty. "Uninitialized only": SetProperty on an
   initialized unit gives velkErrInitialized. */
enum
{
    /* Global, R: double, the processing latency in seconds (the processor's
       latency in samples divided by the sample rate). */
    velkPropLatency = 1,

    /* Global, RW: the plug-in state, the bytes of the processor's state
       blob (variable size; GetPropertyInfo measures it). */
    velkPropClassInfo = 2,

    /* Global, R: uint32_t[count], the parameter IDs; they are the indices
       0 .. count - 1. Its size / 4 is the parameter count. */
    velkPropParameterList = 3,

    /* Global, element = parameter index, R: VelkParameterInfo. */
    velkPropParameterInfo = 4,

    /* Global, element = parameter index, R: VelkParameterValueText. The
       caller fills `value`; the layer writes the parameter's text for it. */
    velkPropParameterValueText = 5,

    /* Input or output, element = bus, RW (uninitialized only):
       VelkStreamFormat. The sample rate is the unit's: setting it on any bus
       sets it for all. numChannels is 1 to 8; 0 disables a bus (the
       sidechain only). Default: 44100 Hz and the plug-in's
       default layout (the sidechain disabled). */
    velkPropStreamFormat = 6,

    /* Global, RW (uninitialized only): uint32_t, the most frames one render
       call may carry (at least 1). Default 1024. */
    velkPropMaximumFramesPerSlice = 7,

    /* Input or output, R: uint32_t, the number of buses in that scope
       (input: 1, or 2 with a sidechain). Global: 1. */
    velkPropElementCount = 8,

    /* Global, R: VelkChannelPair[n], the main-bus channel counts (1 or 2 per
       side) that the plug-in accepts with its other buses as they are set
       now. */
    velkPropBusLayouts = 9,

    /* ---- Editor (headless: never shown on a display) ---- */

    /* Global, RW: double, the scale. Setting a scale > 0 opens the editor
       (or changes the scale of the open one); 0 closes it. Reading gives the
       scale, 0 when no editor is open. Snapshots are drawn at this scale. */
    velkPropEditorOpen = 20,

    /* Global, R: VelkEditorSize, the open editor's size in unscaled pixels
       (with none open, the size a new editor would have). */
    velkPropEditorSize = 21,

    /* Global, W: uint32_t milliseconds. Dispatches messages on the message
       thread for that long, so the open editor's timers tick (a host renders
       audio and dispatches between ticks so the editor has fresh meters).
       velkErrNoEditor with no editor open. */
    velkPropEditorTick = 22,

    /* Global, W: the path of a PNG file to write, UTF-8 (inDataSize bytes,
       a terminating zero optional). Draws the open editor into an image of
       its size times the scale and writes it as PNG. velkErrNoEditor with no
       editor open, velkErrFailed when the file cannot be written. */
    velkPropEditorSnapshot = 23
};

typedef struct VelkStreamFormat
{
    double sampleRate;
    uint32_t numChannels;
} VelkStreamFormat;

typedef struct VelkChannelPair
{
    uint32_t inputs;
    uint32_t outputs;
} VelkChannelPair;

typedef struct VelkParameterInfo
{
    char identifier[64];  /* the parameter's ID, e.g. "gain"; UTF-8, zero-terminated */
    char name[128];       /* display name, UTF-8, zero-terminated */
    float minValue;       /* plain range and default */
    float maxValue;
    float defaultValue;
} VelkParameterInfo;

typedef struct VelkParameterValueText
{
    float value;          /* in: a plain value */
    char text[128];       /* out: its text as the plug-in writes it, UTF-8 */
} VelkParameterValueText;

typedef struct VelkEditorSize
{
    uint32_t width;
    uint32_t height;
    uint32_t resizable;   /* 1 when the editor can be resized */
} VelkEditorSize;

#ifdef __cplusplus
}
#endif

#endif /* VELK_COMPONENT_H */
