// The compiled part of Boost.Asio's TLS streams.
#include <boost/asio/ssl/impl/src.hpp>
