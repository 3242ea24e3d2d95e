// The audio task: the audio core services' set-up, and the loop that runs the
// audio event scheduler whenever its notification is given.
#include "audio_task.h"

#include "acore_dbgio.h"
#include "acore_event.h"
#include "adev.h"
#include "aust_port.h"
#include "config_manager.h"
#include "message_manager.h"
#include "nvm_manager.h"
#include "zv_util_stdio.h"

TaskHandle_t audio_task_handle;

namespace {
// Every audio log level, 0 to 6.
constexpr int kAudioLogAllLevels = 127;
}  // namespace

extern "C" {

void audio_thread_notify(void)
{
    aust_thread_t thread = {audio_task_handle};
    aust_thread_notify_give(&thread);
}

void AudioTaskSetup(void)
{
    zv_util_stdio_printf("AudioTask: setup\r\n");
    audio_event_init(audio_thread_notify);
    adev_init();
    (void)aust_set_log_lvl_mask(kAudioLogAllLevels);
    acore_dbgio_init(0);
    (void)audio_message_init();
    audio_nvm_set_config_address(APP_AUDIO_CONFIG_ADDRESS);
    (void)audio_config_init();
}

void AudioTask(void* pvParameters)
{
    (void)pvParameters;
    for (;;) {
        audio_event_schedule();
        (void)aust_thread_notify_take();
    }
}

}  // extern "C"
