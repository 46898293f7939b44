// Boost.JSON compiled into the guard itself, which is linked statically.
#include <boost/json/src.hpp>
