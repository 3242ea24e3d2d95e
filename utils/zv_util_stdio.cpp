#include "zv_util_stdio.h"

#include <string.h>

#include "cpu/cpu.h"

extern "C" {

zv_util_stdio_print_char_t g_pfnCharPrint = nullptr;
char g_prfbuf[ZV_UTIL_STDIO_PRFBUF_SIZE];

} // extern "C"

namespace {

zv_util_stdio_lock_t g_pfnPrintLock = nullptr;
zv_util_stdio_lock_t g_pfnPrintUnlock = nullptr;

/* Longest float text: sign, 10 integer digits, point and fraction digits stop
   at 19 characters; a rounding carry may add one more. */
constexpr uint32_t kFloatTextMax = 19u;
constexpr uint32_t kDefaultPrecision = 6u;

/* x / 10 by shifts and adds: x * 0.8 by a series of shifted sums, divided by
   8, then corrected by the remainder (the target has no 64-bit divide). */
uint64_t divu64_10(uint64_t ui64Val)
{
    // Each shift drops bits, so the estimate can fall short of the quotient but not exceed it, and
    // the remainder r cannot wrap below zero. For 100 the sums give 50 + 25 = 75, then 79, and 79
    // >> 3 = 9; r is 10, so the loop corrects q to 10.
    uint64_t q = (ui64Val >> 1) + (ui64Val >> 2);
    q += q >> 4;
    q += q >> 8;
    q += q >> 16;
    q += q >> 32;
    q >>= 3;
    uint64_t r = ui64Val - (((q << 2) + q) << 1);
    while (r >= 10u) {
        q++;
        r -= 10u;
    }
    return q;
}

/* Decimal digits of ui64Val into pcBuf (not terminated); returns the digit
   count. With pcBuf NULL it only counts. */
uint32_t uint64_to_str(uint64_t ui64Val, char* pcBuf)
{
    // Room for 18446744073709551615, the largest 64-bit value. Digits come out lowest first and
    // are reversed below; testing the value at the end of the loop makes 0 print as one digit.
    char cDigits[20];
    uint32_t ui32N = 0;
    do {
        uint64_t q = divu64_10(ui64Val);
        cDigits[ui32N++] = (char)('0' + (uint32_t)(ui64Val - q * 10u));
        ui64Val = q;
    } while (ui64Val != 0u);
    if (pcBuf) {
        for (uint32_t i = 0; i < ui32N; i++) {
            pcBuf[i] = cDigits[ui32N - 1u - i];
        }
    }
    return ui32N;
}

/* Where formatted text goes: up to ui32Cap characters are stored; ui32Count
   counts every character formatted. */
struct Sink {
    char* pcBuf;
    uint32_t ui32Cap;
    uint32_t ui32Stored;
    uint32_t ui32Count;

    void put(char c)
    {
        // Counting goes on when the buffer is full or absent, which is how a null pcBuf measures a
        // text.
        if (pcBuf && ui32Stored < ui32Cap) {
            pcBuf[ui32Stored++] = c;
        }
        ui32Count++;
    }
    void put_n(const char* pc, uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++) {
            put(pc[i]);
        }
    }
    void pad(char c, uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++) {
            put(c);
        }
    }
};

/* What one conversion's format asks for besides its character: flags, width,
   precision and length. */
struct Conversion {
    char cPad = ' ';
    bool bLeft = false;
    uint32_t ui32Width = 0;
    uint32_t ui32Precision = kDefaultPrecision;
    bool bLong64 = false;
};

uint32_t hex_to_str(uint64_t ui64Val, bool bUpper, char* pcBuf)
{
    const char* pcDigits = bUpper ? "0123456789ABCDEF" : "0123456789abcdef";
    char cDigits[16];
    uint32_t ui32N = 0;
    do {
        cDigits[ui32N++] = pcDigits[ui64Val & 0xFu];
        ui64Val >>= 4;
    } while (ui64Val != 0u);
    for (uint32_t i = 0; i < ui32N; i++) {
        pcBuf[i] = cDigits[ui32N - 1u - i];
    }
    return ui32N;
}

void put_number(Sink& sOut, const Conversion& sConversion, uint64_t ui64Magnitude, bool bNegative, char cConv)
{
    char cDigits[20];
    uint32_t ui32N = (cConv == 'x' || cConv == 'X') ? hex_to_str(ui64Magnitude, cConv == 'X', cDigits)
                                                    : uint64_to_str(ui64Magnitude, cDigits);
    uint32_t ui32Len = ui32N + (bNegative ? 1u : 0u);
    uint32_t ui32Fill = (!sConversion.bLeft && sConversion.ui32Width > ui32Len) ? sConversion.ui32Width - ui32Len : 0u;
    if (bNegative && sConversion.cPad == '0') {
        sOut.put('-');
        sOut.pad('0', ui32Fill);
    } else {
        sOut.pad(sConversion.cPad, ui32Fill);
        if (bNegative) {
            sOut.put('-');
        }
    }
    sOut.put_n(cDigits, ui32N);
}

void put_string(Sink& sOut, const Conversion& sConversion, const char* pcStr)
{
    if (pcStr == nullptr) {
        return;
    }
    uint32_t ui32Len = (uint32_t)strlen(pcStr);
    uint32_t ui32Fill = sConversion.ui32Width > ui32Len ? sConversion.ui32Width - ui32Len : 0u;
    if (!sConversion.bLeft) {
        sOut.pad(sConversion.cPad, ui32Fill);
    }
    sOut.put_n(pcStr, ui32Len);
    if (sConversion.bLeft) {
        sOut.pad(sConversion.cPad, ui32Fill);
    }
}

/* Adds one to the last digit of pcText[0, ui32Len), carrying through 9s and
   over the point; a carry out of the leading digit inserts '1' after the
   sign. Returns the new length. */
uint32_t round_up(char* pcText, uint32_t ui32Len)
{
    uint32_t ui32First = pcText[0] == '-' ? 1u : 0u;
    // Walks from the last digit towards the sign. "9.99" becomes "0.00" and runs out of digits, so
    // the text moves up one place and '1' goes in front: "10.00". The caller's buffer must have a
    // spare byte for that.
    for (uint32_t i = ui32Len; i > ui32First; i--) {
        char& c = pcText[i - 1u];
        if (c == '.') {
            continue;
        }
        if (c != '9') {
            c++;
            return ui32Len;
        }
        c = '0';
    }
    memmove(pcText + ui32First + 1u, pcText + ui32First, ui32Len - ui32First);
    pcText[ui32First] = '1';
    return ui32Len + 1u;
}

/* The float conversion; the text goes into pcText (kFloatTextMax + 2 bytes). */
uint32_t float_to_str(float fVal, uint32_t ui32Precision, char* pcText)
{
    uint32_t ui32Bits;
    memcpy(&ui32Bits, &fVal, sizeof ui32Bits);
    int32_t i32Exp = (int32_t)((ui32Bits >> 23) & 0xFFu) - 127;
    uint32_t ui32Mant = (ui32Bits & 0x7FFFFFu) | 0x800000u;
    // The sign and the precision are not applied here, so -0.0 also prints "0.0".
    if ((ui32Bits & 0x7FFFFFFFu) == 0u || i32Exp < -23) {
        memcpy(pcText, "0.0", 3);
        return 3u;
    }
    // Infinity and NaN carry exponent 128 and so end here too; below this limit the integer part
    // fits in 31 bits.
    if (i32Exp >= 31) {
        memcpy(pcText, "#.#", 3);
        return 3u;
    }
    /* Integer part, and the fraction as a 24-bit fixed-point value. */
    uint32_t ui32Int;
    uint32_t ui32Frac;
    if (i32Exp >= 23) {
        ui32Int = ui32Mant << (i32Exp - 23);
        ui32Frac = 0u;
    } else if (i32Exp >= 0) {
        // For 2.5 the mantissa is 0xA00000 and the exponent 1: the shift by 22 leaves 2, and the
        // bits shifted out, scaled to 24, are 0x800000, one half.
        ui32Int = ui32Mant >> (23 - i32Exp);
        ui32Frac = (uint32_t)(((uint64_t)ui32Mant << (i32Exp + 1)) & 0xFFFFFFu);
    } else {
        ui32Int = 0u;
        ui32Frac = (ui32Mant >> (-(i32Exp + 1))) & 0xFFFFFFu;
    }
    uint32_t ui32Len = 0;
    if (ui32Bits >> 31) {
        pcText[ui32Len++] = '-';
    }
    ui32Len += uint64_to_str(ui32Int, pcText + ui32Len);
    pcText[ui32Len++] = '.';
    if (ui32Frac == 0u) {
        pcText[ui32Len++] = '0';
        return ui32Len;
    }
    // Multiplying by 10 moves the next decimal digit above bit 23: 0x800000 becomes 0x5000000, so
    // the digit is 5 and nothing remains. A 24-bit fraction times 10 needs at most 28 bits, so it
    // cannot overflow.
    for (uint32_t i = 0; i < ui32Precision && ui32Len < kFloatTextMax; i++) {
        ui32Frac *= 10u;
        pcText[ui32Len++] = (char)('0' + (ui32Frac >> 24));
        ui32Frac &= 0xFFFFFFu;
    }
    // The digit that would come next decides the rounding. With precision 0, 1.5 has the text "1."
    // at this point and becomes "2.".
    if (((ui32Frac * 10u) >> 24) >= 5u) {
        ui32Len = round_up(pcText, ui32Len);
    }
    return ui32Len;
}

uint32_t parse_decimal(const char** ppcFmt)
{
    uint32_t ui32Val = 0;
    while (**ppcFmt >= '0' && **ppcFmt <= '9') {
        ui32Val = ui32Val * 10u + (uint32_t)(**ppcFmt - '0');
        (*ppcFmt)++;
    }
    return ui32Val;
}

void format(Sink& sOut, const char* pcFmt, va_list pArgs)
{
    while (*pcFmt != '\0') {
        if (*pcFmt != '%') {
            sOut.put(*pcFmt++);
            continue;
        }
        pcFmt++;
        Conversion sConversion;
        if (*pcFmt == '0') {
            sConversion.cPad = '0';
            pcFmt++;
        }
        if (*pcFmt == '-') {
            sConversion.bLeft = true;
            pcFmt++;
        }
        sConversion.ui32Width = parse_decimal(&pcFmt);
        if (*pcFmt == '.') {
            pcFmt++;
            sConversion.ui32Precision = parse_decimal(&pcFmt);
        }
        if (*pcFmt == 'l') {
            pcFmt++;
            if (*pcFmt == 'l') {
                sConversion.bLong64 = true;
                pcFmt++;
            }
        }
        char cConv = *pcFmt;
        if (cConv == '\0') {
            break; /* a '%' at the very end prints nothing */
        }
        pcFmt++;
        switch (cConv) {
        case 'd':
        case 'i': {
            int64_t i64Val = sConversion.bLong64 ? va_arg(pArgs, int64_t) : (int64_t)va_arg(pArgs, int32_t);
            /* The magnitude of the most negative value only exists unsigned. */
            uint64_t ui64Mag = i64Val < 0 ? 0u - (uint64_t)i64Val : (uint64_t)i64Val;
            put_number(sOut, sConversion, ui64Mag, i64Val < 0, cConv);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            uint64_t ui64Val = sConversion.bLong64 ? va_arg(pArgs, uint64_t) : (uint64_t)va_arg(pArgs, uint32_t);
            put_number(sOut, sConversion, ui64Val, false, cConv);
            break;
        }
        case 'c':
            sOut.put((char)(va_arg(pArgs, int) & 0xFF));
            break;
        case 's':
            put_string(sOut, sConversion, va_arg(pArgs, const char*));
            break;
        case 'f':
        case 'F': {
            char cText[kFloatTextMax + 2u];
            uint32_t ui32Len = float_to_str((float)va_arg(pArgs, double), sConversion.ui32Precision, cText);
            sOut.put_n(cText, ui32Len);
            break;
        }
        default:
            sOut.put(cConv);
            break;
        }
    }
}

} // namespace

extern "C" {

void zv_util_stdio_printf_init(zv_util_stdio_print_char_t pfnCharPrint) { g_pfnCharPrint = pfnCharPrint; }

void zv_util_stdio_printf_lock_set(zv_util_stdio_lock_t pfnLock, zv_util_stdio_lock_t pfnUnlock)
{
    // zv_util_stdio_printf tests only the lock pointer before it calls either, so half a pair must
    // not be stored.
    if (pfnLock == nullptr || pfnUnlock == nullptr) {
        pfnLock = nullptr;
        pfnUnlock = nullptr;
    }
    g_pfnPrintLock = pfnLock;
    g_pfnPrintUnlock = pfnUnlock;
}

uint32_t zv_util_stdio_vsprintf(char* pcBuf, const char* pcFmt, va_list pArgs)
{
    Sink sOut{pcBuf, 0xFFFFFFFFu, 0u, 0u};
    format(sOut, pcFmt, pArgs);
    if (pcBuf) {
        pcBuf[sOut.ui32Stored] = '\0';
    }
    return sOut.ui32Count;
}

uint32_t zv_util_stdio_vsnprintf(char* pcBuf, uint32_t ui32Size, const char* pcFmt, va_list pArgs)
{
    if (pcBuf == nullptr || ui32Size == 0u) {
        return 0u;
    }
    Sink sOut{pcBuf, ui32Size - 1u, 0u, 0u};
    format(sOut, pcFmt, pArgs);
    pcBuf[sOut.ui32Stored] = '\0';
    // This counts what was stored, unlike the C library's vsnprintf: "hello" with size 4 gives
    // "hel" and 3, not 5.
    return sOut.ui32Stored;
}

uint32_t zv_util_stdio_printf(const char* pcFmt, ...)
{
    zv_util_stdio_print_char_t pfnPrint = g_pfnCharPrint;
    if (pfnPrint == nullptr) {
        return 0u;
    }
    /* Only thread mode may block; an interrupt or fault handler prints
       straight away. */
    zv_util_stdio_lock_t pfnLock = g_pfnPrintLock;
    zv_util_stdio_lock_t pfnUnlock = g_pfnPrintUnlock;
    // The choice is made once and both pointers are held in locals, so the unlock matches the lock
    // taken even if the pair is replaced during the print.
    bool bLocked = pfnLock != nullptr && __get_IPSR() == 0u;
    if (bLocked) {
        pfnLock();
    }
    va_list pArgs;
    va_start(pArgs, pcFmt);
    uint32_t ui32Len = zv_util_stdio_vsnprintf(g_prfbuf, sizeof g_prfbuf, pcFmt, pArgs);
    va_end(pArgs);
    // Still under the lock, because the print function is handed the shared buffer itself.
    pfnPrint(g_prfbuf);
    if (bLocked) {
        pfnUnlock();
    }
    return ui32Len;
}

void zv_util_stdio_terminal_clear(void) { (void)zv_util_stdio_printf("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"); }

} // extern "C"
