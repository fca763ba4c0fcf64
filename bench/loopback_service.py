"""The life of a benchmark helper that listens on the loopback interface."""

import asyncio
import signal
import sys


async def serve_until_stopped(server, lifetime, name):
    """Prints the port of the started asyncio server on the first line of
    standard output, then serves until SIGTERM or SIGINT, or until lifetime
    seconds have passed, and closes the server."""
    print(server.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, stop.set)
    try:
        await asyncio.wait_for(stop.wait(), lifetime)
    except asyncio.TimeoutError:
        print(f"{name}: lifetime over, stopping", file=sys.stderr)
    server.close()
