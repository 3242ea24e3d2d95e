// The console output provider: one line per report on the debug print
// channel, behind the name of the reporting component.
#include "output_prov_console.h"

#include <stdio.h>
#include <string.h>

#include "ke_mem.h"
#include "zv_util_stdio.h"

namespace {

// Turns each report of a component into at most one text line on the debug print channel, then
// passes the same report on to a further provider if one is bound. A report enters through
// output_prov_console_output, which looks up the reporter's name. print then picks the line's
// wording from constant tables keyed by output kind, and kinds that need their own payload
// decoding go to print_other. The only mutable state is p_env, which stays NULL until configure
// allocates it. Configure must therefore run before bind, while printing works without either.
output_prov_console_env_t* p_env;

// The line of a report whose payload is one string.
struct string_line {
    uint16_t type;
    const char* p_format;
};

// Each format must take exactly two strings, the component name and then the payload, because
// print passes these two whatever the kind. Formats carry no line end, since print adds it after
// the lookup.
constexpr string_line string_lines[] = {
    {OUTPUT_TYPE_STRING, "%s -> %s"},
    {OUTPUT_TYPE_DEVICE_NAME, "%s -> Device name = %s"},
    {OUTPUT_TYPE_MANUFACTURER_NAME, "%s -> Manufacturer Name = %s"},
    {OUTPUT_TYPE_MODEL_NUMBER, "%s -> Model Number = %s"},
    {OUTPUT_TYPE_SERIAL_NUMBER, "%s -> Serial Number = %s"},
    {OUTPUT_TYPE_HW_REVISION, "%s -> HW Revision = %s"},
    {OUTPUT_TYPE_FW_REVISION, "%s -> FW Revision = %s"},
    {OUTPUT_TYPE_SW_REVISION, "%s -> SW Revision = %s"},
    {OUTPUT_TYPE_PRESET, "%s -> Preset = %s"},
};

// The line of a report that is a fixed text.
struct fixed_line {
    uint16_t type;
    const char* p_text;
};

// These kinds are printed without touching the payload, so they are the ones that still give a
// line when p_param is NULL.
constexpr fixed_line fixed_lines[] = {
    {OUTPUT_TYPE_CONNECTED, "Connection established"},
    {OUTPUT_TYPE_DISCONNECTED, "Disconnected"},
    {OUTPUT_TYPE_PAIRED, "Paired"},
    {OUTPUT_TYPE_RING_ALERT, "Ring alert"},
};

// Reports of an on/off state in their first payload byte.
struct state_line {
    // print reads one byte of the payload: zero selects p_stopped, any other value p_started.
    uint16_t type;
    const char* p_started;
    const char* p_stopped;
};

constexpr state_line state_lines[] = {
    {OUTPUT_TYPE_ADVERTISING, "Advertising started", "Advertising stopped"},
    {OUTPUT_TYPE_SCANNING, "Scanning started", "Scanning stopped"},
    {OUTPUT_TYPE_INQUIRY, "Inquiry started", "Inquiry stopped"},
    {OUTPUT_TYPE_INQUIRY_SCAN, "Inquiry Scan started", "Inquiry Scan stopped"},
    {OUTPUT_TYPE_PAGE, "Page started", "Page stopped"},
    {OUTPUT_TYPE_PAGE_SCAN, "Page Scan started", "Page Scan stopped"},
};

// Reports of one value in their first payload byte.
struct byte_line {
    uint16_t type;
    const char* p_format;
    // Selects how the byte is widened for %d: with true the byte 0xFB prints as -5, with false as
    // 251.
    bool is_signed;
};

constexpr byte_line byte_lines[] = {
    {OUTPUT_TYPE_AUDIO_STATE, "%s -> Audio State = %d", false},
    {OUTPUT_TYPE_BASS, "%s -> Bass = %d", true},
    {OUTPUT_TYPE_TREBLE, "%s -> Treble = %d", true},
    {OUTPUT_TYPE_SENSITIVITY, "%s -> Sensitivity = %d", false},
};

// Reports whose payload is {conidx, value}: the value is the second byte.
constexpr byte_line conidx_value_lines[] = {
    {OUTPUT_TYPE_VOLUME, "%s -> Volume = %d", false},
    {OUTPUT_TYPE_MICROPHONE_VOLUME, "%s -> Microphone Volume = %d", false},
    {OUTPUT_TYPE_MUTE, "%s -> Mute = %d", false},
    {OUTPUT_TYPE_TEMPERATURE_TYPE, "%s -> Temperature Type = %d", false},
};

// The array is taken by reference so that N is deduced and a table can grow without a separate
// count. T needs a member named type. The result points into the constant table, so it stays
// valid, and NULL tells print to try the next table.
template <typename T, size_t N>
const T* find_line(const T (&lines)[N], uint16_t type)
{
    for (const T& line : lines) {
        if (line.type == type) {
            return &line;
        }
    }
    return nullptr;
}

// Ends the current line. The formats leave the line end out, so every path that printed something
// must come through here exactly once, and paths that printed nothing must not.
void line_end()
{
    (void)zv_util_stdio_printf("\n");
}

// The reporting component's display name; NULL when it has none.
const char* component_name(uint16_t component_id)
{
    // The mediator's id is compared as a whole before the id is split into type and subtype,
    // because its name comes from no table.
    if (component_id == COMPONENT_ID_MEDIATOR) {
        return "MEDIATOR";
    }
    // Bits 4-11 index the tables; a subtype beyond a table has no name.
    const uint32_t index = (component_id >> COMPONENT_ID_SUBTYPE_LSB) & 0xFFu;
    // The type selects the table and the index the row: an applet id with index 2 gives "LE
    // CONNECTION". Each index is checked against its table's row count before use, so index 71 for
    // an applet yields NULL instead of a read past the last row.
    switch (COMPONENT_ID_GET_TYPE(component_id)) {
    case COMPONENT_TYPE_APPLET:
        return index < OUTPUT_PROV_CONSOLE_APPLET_NAME_NB ? output_prov_console_applet_name[index] : nullptr;
    case COMPONENT_TYPE_INPUT_PROVIDER:
        return index < OUTPUT_PROV_CONSOLE_INPUT_PROV_NAME_NB ? output_prov_console_input_prov_name[index]
                                                              : nullptr;
    case COMPONENT_TYPE_DATA_PATH_IN_PROVIDER:
        // The data path tables have a single row, so only subtype 0 has a name.
        return index == 0 ? output_prov_console_data_path_in_prov_name[0] : nullptr;
    case COMPONENT_TYPE_DATA_PATH_OUT_PROVIDER:
        return index == 0 ? output_prov_console_data_path_out_prov_name[0] : nullptr;
    default:
        return nullptr;
    }
}

// Text of a 16-bit medical float (12-bit signed mantissa, 4-bit signed
// exponent on top). Empty when the value does not fit the way it is shown:
// a negative exponent reaching the digit count, or more than six digits
// with the zeros of a positive one.
void medfloat_text(uint16_t value, char (&text)[16])
{
    // Set first so that the early returns below leave a valid empty string, which the caller
    // prints in place of the number.
    text[0] = '\0';
    // Sign extension by hand: the low 12 bits 0xFFE are 4094, bit 11 is set, and subtracting 4096
    // gives -2.
    int32_t mantissa = value & 0x0FFF;
    if ((mantissa & 0x0800) != 0) {
        mantissa -= 0x1000;
    }
    // The top four bits are extended the same way: 0xF becomes -1 and 0x7 stays 7.
    int32_t exponent = value >> 12;
    if ((exponent & 0x8) != 0) {
        exponent -= 0x10;
    }
    // The magnitude is at most 2048, so four digits and the terminator fit. The sign is kept apart
    // so that nb_digits counts digits only and can place the decimal point.
    char digits[8];
    const int32_t magnitude = mantissa < 0 ? -mantissa : mantissa;
    const int32_t nb_digits = snprintf(digits, sizeof digits, "%d", (int)magnitude);
    const char* p_sign = mantissa < 0 ? "-" : "";
    if (exponent < 0) {
        // The point is placed by splitting the digit string, with no floating point: 0xF2F3 has
        // mantissa 755 and exponent -1, so two digits go before the point and one after, giving
        // "75.5". At least one digit must remain in front, so 0xF005 (5 with exponent -1) leaves
        // the text empty.
        const int32_t decimals = -exponent;
        if (decimals >= nb_digits) {
            return;
        }
        (void)snprintf(text, sizeof text, "%s%.*s.%s", p_sign, (int)(nb_digits - decimals), digits,
                       &digits[nb_digits - decimals]);
    } else {
        // The exponent is used as the precision that cuts that many zeros from "000000": 72 with
        // exponent 2 gives "7200". With at least one digit present, the limit of six keeps the
        // exponent at five or less, within the six zeros available.
        if (nb_digits + exponent > 6) {
            return;
        }
        (void)snprintf(text, sizeof text, "%s%s%.*s", p_sign, digits, (int)exponent, "000000");
    }
}

// Copies the bytes because the payload pointer need not be aligned for a 16-bit read. The value is
// taken in the processor's own byte order.
uint16_t read_u16(const void* p)
{
    uint16_t value;
    memcpy(&value, p, sizeof value);
    return value;
}

// p_format must take the name and then six bytes. The address is printed in memory order,
// p_addr[0] first. It ends the line itself, so callers return without another line end.
void print_address(const char* p_name, const char* p_format, const uint8_t* p_addr)
{
    (void)zv_util_stdio_printf(p_format, p_name, p_addr[0], p_addr[1], p_addr[2], p_addr[3], p_addr[4],
                               p_addr[5]);
    line_end();
}

void print_time(const char* p_name, const component_time_t* p_time)
{
    // Both buffers hold even out-of-range fields: the longest date, "65535/255/255", needs 14
    // bytes with its terminator, and the longest clock, "255:255:255", needs 12.
    char date[16];
    char clock[16];
    (void)snprintf(date, sizeof date, "%d/%02d/%02d", (int)p_time->year, (int)p_time->month, (int)p_time->day);
    (void)snprintf(clock, sizeof clock, "%02d:%02d:%02d", (int)p_time->hour, (int)p_time->min, (int)p_time->sec);
    (void)zv_util_stdio_printf("%s -> Time = %s - %s", p_name, date, clock);
    line_end();
}

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
void print_broadcast_source(const char* p_name, const output_type_broadcast_source_t* p_source)
{
    // The name is counted, not terminated.
    char name[GAP_MAX_NAME_SIZE + 1];
    const char* p_text = "No name";
    if (p_source->name_length != 0 && p_source->p_name != nullptr) {
        // Cuts a long name to GAP_MAX_NAME_SIZE bytes, which leaves the last byte of the buffer
        // for the terminator that %s needs. A zero length or a NULL pointer keeps the "No name"
        // text.
        const size_t length = p_source->name_length < GAP_MAX_NAME_SIZE ? p_source->name_length : GAP_MAX_NAME_SIZE;
        memcpy(name, p_source->p_name, length);
        name[length] = '\0';
        p_text = name;
    }
    (void)zv_util_stdio_printf("%s -> Broadcast Source found: Name = %s, Broadcast ID = %02X:%02X:%02X", p_name,
                               p_text, p_source->bcast_id[0], p_source->bcast_id[1], p_source->bcast_id[2]);
    line_end();
}
#endif

// Reports of one value each, not covered by the tables.
void print_other(const char* p_name, uint16_t type, const void* p_param)
{
    const uint8_t* p_bytes = static_cast<const uint8_t*>(p_param);
    // A case that leaves with break gets its line end after the switch. A case that returns has
    // either had the line ended by its helper or printed nothing, so adding a break or return in
    // the wrong place yields a missing or an empty line.
    switch (type) {
    case OUTPUT_TYPE_MEDIATOR_NAME:
        (void)zv_util_stdio_printf("Application Name : %s", static_cast<const char*>(p_param));
        break;
    case OUTPUT_TYPE_CONTROLLER_BD_ADDR:
        print_address(p_name, "%s -> Controller BD Address = 0x%02X%02X%02X%02X%02X%02X", p_bytes);
        return;
    case OUTPUT_TYPE_ADV_REPORT_BD_ADDR:
        print_address(p_name, "%s -> ADV_REPORT BD Address = 0x%02X%02X%02X%02X%02X%02X", p_bytes);
        return;
    case OUTPUT_TYPE_BATTERY_LEVEL:
        (void)zv_util_stdio_printf("%s -> Battery Level = %d%s", p_name,
                                   static_cast<const output_type_battery_level_t*>(p_param)->level, "%");
        break;
    case OUTPUT_TYPE_DEVICE_DISCOVERED: {
        const gap_bdaddr_t* p_addr = static_cast<const gap_bdaddr_t*>(p_param);
        (void)zv_util_stdio_printf("%s -> Found Device = 0x%02X:%02X:%02X:%02X:%02X:%02X (%d)", p_name,
                                   p_addr->addr[0], p_addr->addr[1], p_addr->addr[2], p_addr->addr[3],
                                   p_addr->addr[4], p_addr->addr[5], p_addr->addr_type);
        break;
    }
    case OUTPUT_TYPE_ALERT: {
        const output_type_alert_t* p_alert = static_cast<const output_type_alert_t*>(p_param);
        if (p_alert->type == OUTPUT_TYPE_ALERT_IMMEDIATE) {
            (void)zv_util_stdio_printf("%s -> Immediate alert with level %d", p_name, p_alert->level);
        } else if (p_alert->type == OUTPUT_TYPE_ALERT_LINK_LOSS) {
            (void)zv_util_stdio_printf("%s -> Link loss alert with level %d", p_name, p_alert->level);
        } else {
            // An unknown alert type has printed nothing yet, so it returns before the shared line
            // end.
            return;
        }
        break;
    }
    case OUTPUT_TYPE_TEMPERATURE: {
        // The value is in hundredths: 3650 prints as "36.50", and the two-digit fraction keeps
        // 3605 as "36.05" rather than "36.5".
        const uint32_t value = static_cast<const output_type_temperature_t*>(p_param)->temperature;
        char text[16];
        (void)snprintf(text, sizeof text, "%d.%02d", (int)(uint8_t)(value / 100u), (int)(value % 100u));
        (void)zv_util_stdio_printf("%s -> Temperature = %s", p_name, text);
        break;
    }
    case OUTPUT_TYPE_MEASUREMENT_INTERVAL:
        (void)zv_util_stdio_printf("%s -> Measurement Interval = %ds", p_name,
                                   static_cast<const output_type_measurement_interval_t*>(p_param)->intv_s);
        break;
    case OUTPUT_TYPE_CALLING_IDENTIFICATION: {
        const output_type_calling_identification_t* p_id =
            static_cast<const output_type_calling_identification_t*>(p_param);
        (void)zv_util_stdio_printf("%s -> Phone number: %s (%d)", p_name, p_id->p_phone_number,
                                   p_id->phone_number_type);
        break;
    }
    case OUTPUT_TYPE_PULSE_RATE:
    case OUTPUT_TYPE_SPO2: {
        char text[16];
        // Both kinds carry the 16-bit medical float at the start of their payload, so one decoding
        // serves both and only the label and unit differ. A value that cannot be shown leaves just
        // the unit after the equals sign.
        medfloat_text(read_u16(p_param), text);
        if (type == OUTPUT_TYPE_PULSE_RATE) {
            (void)zv_util_stdio_printf("%s -> Pulse Rate = %sBPM", p_name, text);
        } else {
            (void)zv_util_stdio_printf("%s -> SpO2 = %s%s", p_name, text, "%");
        }
        break;
    }
    case OUTPUT_TYPE_TIME:
        print_time(p_name, static_cast<const component_time_t*>(p_param));
        return;
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    case OUTPUT_TYPE_BROADCAST_SOURCE:
        print_broadcast_source(p_name, static_cast<const output_type_broadcast_source_t*>(p_param));
        return;
#endif
    default:
        // PIN codes and every kind without a line print nothing.
        return;
    }
    line_end();
}

void print(const char* p_name, uint16_t type, const void* p_param)
{
    // Has to come before the NULL check below, or a connection or pairing report without a payload
    // would lose its line.
    if (const fixed_line* p_fixed = find_line(fixed_lines, type)) {
        (void)zv_util_stdio_printf("%s -> %s", p_name, p_fixed->p_text);
        line_end();
        return;
    }
    // Every other line reads its payload: a report without one prints nothing.
    if (p_param == nullptr) {
        return;
    }
    const uint8_t* p_bytes = static_cast<const uint8_t*>(p_param);
    // The tables share no kind, so the order of these lookups does not affect the result. A new
    // kind belongs in the table that matches its payload layout, since the table decides which
    // byte is read and how.
    if (const string_line* p_line = find_line(string_lines, type)) {
        (void)zv_util_stdio_printf(p_line->p_format, p_name, static_cast<const char*>(p_param));
    } else if (const state_line* p_state = find_line(state_lines, type)) {
        (void)zv_util_stdio_printf("%s -> %s", p_name, p_bytes[0] != 0 ? p_state->p_started : p_state->p_stopped);
    } else if (const byte_line* p_byte = find_line(byte_lines, type)) {
        (void)zv_util_stdio_printf(p_byte->p_format, p_name, p_byte->is_signed ? (int)(int8_t)p_bytes[0] : (int)p_bytes[0]);
    } else if (const byte_line* p_value = find_line(conidx_value_lines, type)) {
        (void)zv_util_stdio_printf(p_value->p_format, p_name, (int)p_bytes[1]);
    } else {
        // print_other settles its own line end, so control must not reach the one below.
        print_other(p_name, type, p_param);
        return;
    }
    line_end();
}

}  // namespace

extern "C" {

// The row position is the applet's subtype, so a name inserted or removed in the middle relabels
// all later applets. The row count must grow with the list: a row without a text would be an empty
// string, not NULL, and would print as an empty name.
const char output_prov_console_applet_name[OUTPUT_PROV_CONSOLE_APPLET_NAME_NB][OUTPUT_PROV_CONSOLE_APPLET_NAME_LEN] = {
    "BATTERY SERVER", "BATTERY CLIENT", "LE CONNECTION", "BT CONNECTION", "CONFIGURATION", "SECURITY",
    "LE ADVERTISING", "LE SCANNING", "ALERT SERVER", "ALERT CLIENT", "THERMOMETER SERVER", "THERMOMETER CLIENT",
    "DEVICE INFO SERVER", "DEVICE INFO CLIENT", "BROADCAST SINK", "BROADCAST SOURCE", "AUDIO MODE 0",
    "AUDIO CAPABILITIES SERVER", "AUDIO CAPABILITIES CLIENT", "AUDIO UNICAST SERVER", "AUDIO UNICAST CLIENT",
    "GAF ADVERTISING", "GAF SCANNING", "GAF CLIENT", "VOLUME RENDERER", "VOLUME CONTROLLER",
    "COMMON AUDIO CLIENT", "TELEPHONY MEDIA CLIENT", "MEDIA SERVER", "MEDIA CLIENT", "CALL SERVER", "CALL CLIENT",
    "HEARING AID SERVER", "HEARING AID CLIENT", "COORDINATED SET MEMBER", "COORDINATED SET COORDINATOR",
    "A2DP SOURCE", "A2DP SINK", "HFP HANDS-FREE", "HFP GATEWAY", "BT INQUIRY", "BT INQUIRY SCAN", "BT PAGE",
    "BT PAGE SCAN", "LE FORWARDING SERVER", "LE FORWARDING CLIENT", "TIME SERVER", "TIME CLIENT",
    "BOND MANAGEMENT SERVER", "BOND MANAGEMENT CLIENT", "PULSE OXIMETER SENSOR", "PULSE OXIMETER COLLECTOR",
    "MESH NODE", "MESH LIGHT BULB", "MESH SWITCH ON/OFF", "COC", "BROADCAST ASSISTANT", "BROADCAST SCAN",
    "BROADCAST DELEGATOR", "PAWR BROADCASTER", "PAWR OBSERVER", "ESL AP", "ESL TAG", "RANGING REQUESTER",
    "RANGING RESPONDER", "MFi IAP ACCESSORY", "PBAP CLIENT", "ZVOTA", "THROUGHPUT SERVER", "ANCS CLIENT", "SPP",
};

const char output_prov_console_input_prov_name[OUTPUT_PROV_CONSOLE_INPUT_PROV_NAME_NB]
                                              [OUTPUT_PROV_CONSOLE_INPUT_PROV_NAME_LEN] = {
    "BATTERY LEVEL SIMULATOR", "TEMPERATURE SIMULATOR", "ALERT LEVEL SIMULATOR", "BUTTON SIMULATOR",
    "DUAL BUTTON SIMULATOR", "AUDIO SIMULATOR", "AUDIO TWS SIMULATOR", "TIME SIMULATOR", "SPO2 SIMULATOR",
    "PULSE RATE SIMULATOR", "APPLICATION CONTROL",
};

const char output_prov_console_data_path_in_prov_name[1][OUTPUT_PROV_CONSOLE_DATA_PATH_NAME_LEN] = {"CONTROL IN"};
const char output_prov_console_data_path_out_prov_name[1][OUTPUT_PROV_CONSOLE_DATA_PATH_NAME_LEN] = {
    "CONTROL OUT"};

void output_prov_console_mediator_configure(const void* p_params, component_cb_event cb_event)
{
    (void)p_params;
    (void)cb_event;
    // If the allocation fails, p_env is NULL: bind then ignores its provider and reports are still
    // printed but not forwarded.
    p_env = static_cast<output_prov_console_env_t*>(ke_malloc_user(sizeof *p_env, KE_MEM_PROFILE));
    if (p_env != nullptr) {
        // The output operation tests this pointer on every report, so it must read as NULL until a
        // provider is bound.
        p_env->p_output_intf = nullptr;
    }
}

void output_prov_console_mediator_bind(uint8_t type, const void* p_intf)
{
    if (type == COMPONENT_TYPE_OUTPUT_PROVIDER && p_env != nullptr) {
        // Keeps the pointer and not a copy, so the table must outlive its use here. A later bind
        // replaces it, and binding NULL stops the forwarding.
        p_env->p_output_intf = static_cast<const output_prov_intf_t*>(p_intf);
    }
}

void output_prov_console_output(uint16_t component_id, uint16_t type, const void* p_param)
{
    const char* p_name = component_name(component_id);
    // A component without a name gets a notice with its type number in place of the report's own
    // line, and the report is still forwarded below.
    if (p_name == nullptr) {
        (void)zv_util_stdio_printf("Cannot print for component type %d", COMPONENT_ID_GET_TYPE(component_id));
        line_end();
    } else {
        print(p_name, type, p_param);
    }
    // Forwarding happens inside this call with the caller's own pointer. A payload such as the log
    // text of output_prov_print_debug lies on the caller's stack, so the further provider must
    // copy whatever it wants to keep.
    if (p_env != nullptr && p_env->p_output_intf != nullptr && p_env->p_output_intf->output != nullptr) {
        p_env->p_output_intf->output(component_id, type, p_param);
    }
}

const component_mediator_intf_t output_prov_console_mediator_intf = {
    output_prov_console_mediator_configure,
    nullptr,
    output_prov_console_mediator_bind,
};

const output_prov_intf_t output_prov_console_intf = {output_prov_console_output};

}  // extern "C"
