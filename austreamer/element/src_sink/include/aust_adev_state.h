/*
 * The state dispatch the two audio device elements share: each of the five
 * changes goes to the element's own step for it, any other change succeeds.
 */
#ifndef AUST_ADEV_STATE_H
#define AUST_ADEV_STATE_H

#include "aust_msg_element.h"

namespace adev_element {

template <class Element>
STATE_RETURN change_state(Element& element, STATE_CHANGE change)
{
    switch (change) {
    case IDLE_TO_READY:
        return element.handleIdleToReady();
    case READY_TO_PAUSE:
        return element.handleReadyToPause();
    case PAUSE_TO_PLAY:
        return element.handlePauseToPlay();
    case PLAY_TO_PAUSE:
        return element.handlePlayToPause();
    case PAUSE_TO_READY:
        return element.handlePauseToReady();
    default:
        return CHANGE_SUCCESS;
    }
}

} // namespace adev_element

#endif /* AUST_ADEV_STATE_H */
