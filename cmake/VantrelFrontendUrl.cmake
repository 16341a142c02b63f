# The production address must be an https origin root, so that the shipped
# build never shows the interview page over plain http.
if(NOT VANTREL_FRONTEND_URL MATCHES "^https://[A-Za-z0-9._~-]+(:[0-9]+)?/?$")
    message(FATAL_ERROR
        "VANTREL_FRONTEND_URL must be https://<host>[:<port>]/, got '${VANTREL_FRONTEND_URL}'")
endif()
if(NOT VANTREL_FRONTEND_URL MATCHES "/$")
    set(VANTREL_FRONTEND_URL "${VANTREL_FRONTEND_URL}/")
endif()
