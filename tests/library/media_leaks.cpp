// Qt's FFmpeg media plugin of this Qt version leaves a few small FFmpeg allocations behind when
// a decoder goes (an option dictionary of the demuxer); the leak checker of the sanitizer build
// is told about them here, as they are no fault of the code under test.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libavutil.so\n"
           "leak:libavformat.so\n"
           "leak:libavcodec.so\n"
           "leak:libffmpegmediaplugin.so\n";
}
