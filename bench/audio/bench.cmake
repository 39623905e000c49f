# Mixer throughput: the engine's render path into the WAV writer, unpaced, on one thread.
# compare.sh runs it next to sox on the same 16 tracks.
add_executable(bench_audio_mix ${CMAKE_CURRENT_LIST_DIR}/bench_audio_mix.cpp)
target_link_libraries(bench_audio_mix PRIVATE orvex_audio)
