/*
 * The enumerations of the streamer core: the states a pipeline steps its
 * elements through, the changes between them and their results, and the ids
 * of bus messages. One byte each.
 */
#ifndef AUST_TYPES_H
#define AUST_TYPES_H

#include <stdint.h>

enum STATE : uint8_t {
    STATE_IDLE = 0,
    STATE_READY = 1,
    STATE_PAUSE = 2,
    STATE_PLAY = 3,
    STATE_MAX = 4 /* count; not a state */
};

/* The argument of every element's state-change callback. */
enum STATE_CHANGE : uint8_t {
    IDLE_TO_READY = 0,
    READY_TO_PAUSE = 1,
    PAUSE_TO_PLAY = 2,
    PLAY_TO_PAUSE = 3,
    PAUSE_TO_READY = 4,
    READY_TO_IDLE = 5,
    STATE_CHANGE_ERROR = 6 /* a step without a change; the stepping never gives it */
};

enum STATE_RETURN : uint8_t {
    CHANGE_SUCCESS = 0,
    CHANGE_ASYNC = 1, /* counts as a failure when an element answers it */
    CHANGE_FAIL = 2
};

enum DIRECTION : uint8_t {
    UP = 0,
    DOWN = 1
};

/* Bus message ids; the payload travels in the message's properties. */
enum USER_MSG_ID : uint8_t {
    MSG_NEED_DATA = 0,
    MSG_ENOUGH_DATA = 1,
    MSG_PROMPT_START = 2,
    MSG_PROMPT_EOF = 3,
    MSG_WAVE_SRC_EOF = 4,
    MSG_SNIFFER_ACTIVATE = 5,
    MSG_ALGO_PARAM_UPDATE = 6,
    MSG_ALGO_BYPASS = 7,
    MSG_AEC = 8,
    MSG_VAD_ACTIVE = 9,
    MSG_VAD_INACTIVE = 10,
    MSG_ERROR = 11
};

class AustObject;
class AustListener;
class AustElement;
class AustPad;
class AustMessage;
class AustBus;
class AustQueue;
class AustPipeline;
class AustBuffer;

#endif /* AUST_TYPES_H */
