# websockify authentication for the secure proxy's SSH path: the handshake
# must carry "Authorization: Bearer <token>" with the token given as
# --auth-source; anything else is answered 401.
from websockify.auth_plugins import AuthenticationError


class BearerAuth:
    def __init__(self, src=None):
        self.expected = f"Bearer {src}"

    def authenticate(self, headers, target_host, target_port):
        if headers.get("Authorization") != self.expected:
            raise AuthenticationError(response_code=401, response_msg="Unauthorized")
