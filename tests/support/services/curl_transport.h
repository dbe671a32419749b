// An HTTP transport over libcurl, for the native build's tests: the product's request kinds
// run over it against the loopback services, under the sanitizers. Certificates are checked
// against the run's CA and the host name, as WinINet checks them in the shipped library.
//
// libcurl runs the whole exchange when the request is sent; the reply is then read from
// memory, as Wine's WinINet reads it. A reply whose body broke off (a time-out, a closed
// connection) keeps what arrived and fails its last read.
#pragma once

#include <string>

#include "services/http/http_transport.h"

AVScopePtr<HttpTransport> MakeCurlTransport(std::string ca_file);
