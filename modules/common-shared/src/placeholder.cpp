// Keeps the library non-empty until its tables land.
namespace orvex_common_shared_detail { int placeholder = 0; }
