// Keeps the library non-empty until its tables land.
namespace orvex_common_extract_detail { int placeholder = 0; }
