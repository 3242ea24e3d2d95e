/*
 * The element factory: pipeline builders ask for an element by a short type
 * name ("gain", "adevsink") and an instance name, and get the element class
 * constructed, named and given its default output buffer. A second table
 * names the buffer classes, which the queue elements fill their queues
 * with. Each image's tables hold the rows of its own elements and buffers.
 *
 * Tables: element_info (63 rows: type name, kind, default buffer) and
 * buffer_info (9 rows: name, kind); rows after an image's last entry are all
 * zero. A row whose kind has no class in the image (an element not built
 * into it) is refused when asked for; each element class adds one row to
 * the class table of the factory's source.
 *
 * Pipelines are not elements: make never returns one (the "pipeline" row and
 * an empty type name are refused like an unknown name); create_pipeline
 * makes them.
 *
 * Every refusal is a level 3 log line and a null result, with nothing left
 * allocated. Elements and buffers come from the C heap and belong to the
 * caller, an element's buffer to the element. Called from the audio task
 * (graph building) and from queue elements entering PLAY; no lock.
 */
#ifndef AUST_ELEMENT_FACTORY_H
#define AUST_ELEMENT_FACTORY_H

#include <stdint.h>

#include "aust_buffer.h"
#include "aust_msg_element.h"
#include "aust_pipeline.h"

/* The system-wide numbering of element kinds; only the kinds with a class
   are ever built, the others are reserved names. */
enum element_type_t : uint8_t {
    PIPELINE = 0,
    ELE_A2DPSRC = 1,
    ELE_A2DPSINK = 2,
    ELE_HFPSRC = 3,
    ELE_HFPSINK = 4,
    ELE_LEAUDIOSRC = 5,
    ELE_LEAUDIOSINK = 6,
    ELE_WAVESRC = 7,
    ELE_PROMPTSRC = 8,
    ELE_ADEVSRC = 9,
    ELE_ADEVSINK = 10,
    ELE_LOOPBACKSRC = 11,
    ELE_LOOPBACKSINK = 12,
    ELE_GENERIC = 13,
    ELE_DUMMYSRC = 14,
    ELE_DUMMYSINK = 15,
    ELE_USBSRC = 16,
    ELE_USBSINK = 17,
    ELE_USBDATA = 18,
    ELE_FILESRC = 19,
    ELE_FILESINK = 20,
    ELE_SBCENCODER = 21,
    ELE_SBCDECODER = 22,
    ELE_MSBCENCODER = 23,
    ELE_MSBCDECODER = 24,
    ELE_MP3ENCODER = 25,
    ELE_MP3DECODER = 26,
    ELE_LC3ENCODER = 27,
    ELE_LC3DECODER = 28,
    ELE_LC3ENC = 29,
    ELE_LC3DEC = 30,
    ELE_SBCENC = 31,
    ELE_SBCDEC = 32,
    ELE_CVSDENC = 33,
    ELE_CVSDDEC = 34,
    ELE_DEMUX = 35,
    ELE_MUX = 36,
    ELE_MIXER = 37,
    ELE_SPLITTER = 38,
    ELE_REFRAME = 39,
    ELE_CONVERT = 40,
    ELE_ASP = 41,
    ELE_AEC = 42,
    ELE_GAIN = 43,
    ELE_FADE = 44,
    ELE_PEQ = 45,
    ELE_AGC = 46,
    ELE_DRC = 47,
    ELE_NS = 48,
    ELE_WNR = 49,
    ELE_SNIFFER = 50,
    ELE_RESAMPLE = 51,
    ELE_MBDRC = 52,
    ELE_WDRC = 53,
    ELE_IIRFILTER = 54,
    ELE_FIXED_FBF = 55,
    ELE_KWT = 56,
    ELE_SPP = 57,
    ELE_NNSE = 58,
    ELE_VAD = 59,
    ELE_NNAED = 60,
    ELE_CUSTOM = 61,
    ELE_SUBBAND_AEC = 62,
    ELE_MAX = 63 /* count */
};

/* Type names are at most 15 characters. */
#define FACTORY_NAME_SIZE 16u

typedef struct {
    element_type_t type;
    char name[FACTORY_NAME_SIZE];
    buffer_type_t buffer_type; /* BUF_NONE: no default buffer */
} element_info_t;

typedef struct {
    buffer_type_t type;
    char name[FACTORY_NAME_SIZE];
} buffer_info_t;

/* This image's tables. */
extern const element_info_t element_info[ELE_MAX];
extern const buffer_info_t buffer_info[BUF_MAX];

class ElementFactory {
public:
    /* The one factory, made on first use. */
    static ElementFactory& getInstance();

    /* An element of the kind named element (the first row of that name),
       named name, owning its default buffer. Null when the name is not an
       element type of this image ("Factory: couldn't find AustElement
       %s\r\n"), when the element cannot be made ("Factory: create
       AustElement %s fail\r\n") or its buffer cannot ("Factory: create
       default AustBuffer for %s fail\r\n"; the element is deleted). */
    MsgElement* make(const aust::string& element, const aust::string& name);

    /* A new buffer of the kind named buffer; null when the name is not in
       this image's table ("Factory: couldn't find AustBuffer %s\r\n") or it
       cannot be made ("Factory: create AustBuffer %s fail\r\n"). */
    AustBuffer* make(const aust::string& buffer);

private:
    ElementFactory() = default;
};

/* The class of type, constructed; null for a kind without a class in this
   image ("Factory: create_element need to add implementation for [%s] type
   %d\r\n" with name and type) or when the C heap is exhausted. */
MsgElement* create_element(element_type_t type, const aust::string& name);

/* The buffer class of type; null for a kind without a class in this image
   ("Factory: create_buffer need to add type implementation\r\n") or when the
   C heap is exhausted. */
AustBuffer* create_buffer(buffer_type_t type);

/* A pipeline on the shared port table whose bus takes the audio event of
   its name: "CODER" 3, "DSP" 4, "TOOL" 2 (exact, case-sensitive). The event
   is written into the shared table's event_id, which every later pipeline
   made with that table sees. Another name: "Factory: pipeline name
   Unrecognized %s\r\n" and null; null also when the pipeline cannot be made.
   Destroyed with the entry-point table's pipelineDestroy. */
AustPipeline* create_pipeline(const aust::string& name);

#endif /* AUST_ELEMENT_FACTORY_H */
