/*
 * Turns FFmpeg error codes into text, with a generic message for unknown ones.
 */
#include "Media/FfmpegHandles.h"

extern "C" {
#include <libavutil/error.h>
}

namespace Ffmpeg {

QString errorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

} // namespace Ffmpeg
