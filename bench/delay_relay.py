#!/usr/bin/python3
"""A relay that makes the loopback interface a long link.

Listens on 127.0.0.1 (port 0 unless --port is given), prints the port it got on
the first line of standard output, and joins every client to --target
(HOST:PORT). Each chunk read from either side reaches the other side --delay
milliseconds after it arrived, in order; so does the end of each direction.
A request and its reply therefore take one round trip of twice the delay,
however small they are, as they would over a slow network. Connecting to the
relay itself costs nothing.

Stops on SIGTERM or SIGINT, or by itself after --lifetime seconds.
"""

import argparse
import asyncio

from loopback_service import serve_until_stopped

CHUNK = 256 * 1024


async def forward(reader, writer, delay):
    """Copies one direction, each chunk delayed by the same time from its arrival."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def receive():
        try:
            while chunk := await reader.read(CHUNK):
                queue.put_nowait((loop.time() + delay, chunk))
        except ConnectionError:
            pass
        queue.put_nowait((loop.time() + delay, None))

    async def deliver():
        while True:
            due, chunk = await queue.get()
            await asyncio.sleep(max(due - loop.time(), 0))
            if chunk is None:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(chunk)
            await writer.drain()

    try:
        await asyncio.gather(receive(), deliver())
    except ConnectionError:
        pass


async def serve(arguments):
    host, _, port = arguments.target.rpartition(":")
    delay = arguments.delay / 1000

    async def handle(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(host, int(port))
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(forward(client_reader, server_writer, delay),
                             forward(server_reader, client_writer, delay))
        client_writer.close()
        server_writer.close()

    relay = await asyncio.start_server(handle, "127.0.0.1", arguments.port)
    await serve_until_stopped(relay, arguments.lifetime, "delay_relay")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--target", required=True, help="HOST:PORT of the server")
    parser.add_argument("--delay", type=float, default=50.0,
                        help="milliseconds each chunk is held, in each direction")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--lifetime", type=float, default=3600.0,
                        help="seconds after which the relay stops by itself")
    asyncio.run(serve(parser.parse_args()))


if __name__ == "__main__":
    main()
