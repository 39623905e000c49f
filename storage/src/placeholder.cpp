// Keeps the library non-empty until its sources land.
namespace orvex_storage_detail { int placeholder = 0; }
