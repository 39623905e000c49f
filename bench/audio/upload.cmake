# The render path during a large upload to the tracks' folder, with and without the read-ahead.
# compare.sh runs both ways side by side.
add_executable(bench_audio_upload ${CMAKE_CURRENT_LIST_DIR}/bench_audio_upload.cpp)
target_link_libraries(bench_audio_upload PRIVATE orvex_audio)
