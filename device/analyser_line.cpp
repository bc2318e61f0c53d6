/*
 * Writes the line globals and applies them: the character format first, then the baud rate.
 */
#include "device/analyser_line.h"

#include "device/d2xx_unit.h"

void set_up_analyser_line()
{
    LineParity = FT_PARITY_ODD;
    LineStopBits = FT_STOP_BITS_1;
    LineDataBits = FT_BITS_8;
    SetFTDeviceDataCharacteristics();
    LineBaudRate = 3000000;
    SetFTDeviceBaudRate();
}
