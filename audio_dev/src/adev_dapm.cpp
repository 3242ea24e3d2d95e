#include "adev_dapm.h"

#include <assert.h>
#include <string.h>

#include "aust_port.h"

extern "C" {

const uint8_t dapm_up_seq[ADEV_DAPM_TYPE_COUNT] = {11, 8, 5, 12, 12, 12, 9, 3, 2, 2, 6};
const uint8_t dapm_down_seq[ADEV_DAPM_TYPE_COUNT] = {3, 7, 8, 4, 4, 4, 6, 13, 14, 14, 11};

} // extern "C"

namespace {

uint8_t seq_of(const uint8_t* seq, const adev_dev_t* dev)
{
    /* The descriptors are constants of this layer; a kind outside the table
       is a programming error, not a run-time condition. */
    assert(dev->drv->type < ADEV_DAPM_TYPE_COUNT);
    return seq[dev->drv->type];
}

/* Exchange sort: each position against every later one, swapping on a
   strictly greater number. It does not keep the added order of equal
   numbers (two I2S devices come up in reverse), which the sequences rely on. */
void sort(adev_dev_t** list, uint32_t n, const uint8_t* seq)
{
    for (uint32_t i = 0; i + 1u < n; i++) {
        for (uint32_t j = i + 1u; j < n; j++) {
            if (seq_of(seq, list[i]) > seq_of(seq, list[j])) {
                adev_dev_t* t = list[i];
                list[i] = list[j];
                list[j] = t;
            }
        }
    }
}

void log_step_fail(const char* step, const adev_dev_t* dev, uint32_t result)
{
    aust_log_printf(AUST_LOG_ERR, "[DAPM] device[%d, %d] %s fail [%d]\r\n", dev->conf->type, dev->conf->id, step,
                    (int)result);
}

/* Runs one step over the list; the first failure is logged and stops it. */
uint32_t run_step(adev_dapm_t* dapm, uint32_t (*adev_ops_t::*op)(adev_dev_t*), const char* step)
{
    for (uint32_t i = 0; i < dapm->dev_num; i++) {
        adev_dev_t* dev = dapm->up_list[i];
        uint32_t (*fn)(adev_dev_t*) = dev->drv->ops.*op;
        if (fn == nullptr) {
            continue;
        }
        uint32_t result = fn(dev);
        if (result != 0u) {
            log_step_fail(step, dev, result);
            return ADEV_ERR_DAPM;
        }
    }
    return 0u;
}

} // namespace

extern "C" {

uint32_t adev_dapm_init(adev_dapm_t* dapm)
{
    memset(dapm, 0, sizeof *dapm);
    dapm->state = ADEV_DAPM_STATE_INIT;
    return 0u;
}

uint32_t adev_dapm_add_dev(adev_dapm_t* dapm, adev_dev_t* dev)
{
    if (dapm->state != ADEV_DAPM_STATE_INIT || dapm->dev_num >= ADEV_DAPM_MAX_DEVS) {
        return ADEV_ERR_DAPM;
    }
    dapm->up_list[dapm->dev_num] = dev;
    dapm->down_list[dapm->dev_num] = dev;
    dapm->dev_num++;
    return 0u;
}

uint32_t adev_dapm_probe(adev_dapm_t* dapm)
{
    if (dapm->state != ADEV_DAPM_STATE_INIT) {
        return ADEV_ERR_DAPM;
    }
    if (dapm->dev_num > 1u) {
        sort(dapm->up_list, dapm->dev_num, dapm_up_seq);
        sort(dapm->down_list, dapm->dev_num, dapm_down_seq);
    }
    uint32_t result = run_step(dapm, &adev_ops_t::probe, "probe");
    if (result != 0u) {
        return result;
    }
    dapm->state = ADEV_DAPM_STATE_DOWN;
    return 0u;
}

uint32_t adev_dapm_up(adev_dapm_t* dapm)
{
    if (dapm->state != ADEV_DAPM_STATE_DOWN) {
        return ADEV_ERR_DAPM;
    }
    uint32_t result = run_step(dapm, &adev_ops_t::prepare, "prepare");
    if (result == 0u) {
        result = run_step(dapm, &adev_ops_t::start, "start");
    }
    if (result != 0u) {
        return result;
    }
    dapm->state = ADEV_DAPM_STATE_UP;
    return 0u;
}

uint32_t adev_dapm_down(adev_dapm_t* dapm)
{
    if (dapm->state != ADEV_DAPM_STATE_UP) {
        return ADEV_ERR_DAPM;
    }
    for (uint32_t i = 0; i < dapm->dev_num; i++) {
        adev_dev_t* dev = dapm->down_list[i];
        if (dev->drv->ops.stop != nullptr) {
            dev->drv->ops.stop(dev);
        }
    }
    dapm->state = ADEV_DAPM_STATE_DOWN;
    return 0u;
}

void adev_dapm_deinit(adev_dapm_t* dapm)
{
    if (dapm->state != ADEV_DAPM_STATE_INIT && dapm->state != ADEV_DAPM_STATE_DOWN) {
        return;
    }
    for (uint32_t i = 0; i < dapm->dev_num; i++) {
        adev_dev_t* dev = dapm->down_list[i];
        if (dev->drv->ops.remove != nullptr) {
            dev->drv->ops.remove(dev);
        }
    }
    memset(dapm, 0, sizeof *dapm);
}

} // extern "C"
