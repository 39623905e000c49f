-- wrk script: every request POSTs the GraphQL body given in the environment (BODY).
wrk.method = "POST"
wrk.body = os.getenv("BODY")
wrk.headers["Content-Type"] = "application/json"
