#!/usr/bin/python3
"""How well Python threads scale through velumo.retouch.

Retouches THREADS different 12-megapixel arrays, once one after the other
on one thread and once on THREADS threads at the same time, and prints the
best time of each over a few rounds and the speed-up. The library runs each
call on its caller's thread (VELUMO_THREADS=1), so the speed-up is the one
the released interpreter lock gives. The arrays have 3 or 4 channels in BGR
or RGB order.

    PYTHONPATH=build/release/python bench/python_threads.py [--threads 4]
        [--order BGR|RGB] [--channels 3|4]
"""

import argparse
import os
import sys
import threading
import time

os.environ["VELUMO_THREADS"] = "1"

import numpy  # noqa: E402

import velumo  # noqa: E402


def photo_like(seed, channels, height=3000, width=4000):
    """A picture with smooth skin-toned areas, edges and noise; a fourth
    channel is opaque."""
    rng = numpy.random.default_rng(seed)
    rows = numpy.linspace(0, 1, height, dtype=numpy.float32)[:, None]
    columns = numpy.linspace(0, 1, width, dtype=numpy.float32)[None, :]
    base = numpy.stack([90 + 60 * rows + 0 * columns,
                        120 + 50 * columns + 0 * rows,
                        170 + 40 * (rows * columns)], axis=2)
    noise = rng.normal(0, 12, (height, width, 3)).astype(numpy.float32)
    colours = numpy.clip(base + noise, 0, 255).astype(numpy.uint8)
    if channels == 3:
        return colours
    return numpy.concatenate([colours, numpy.full((height, width, 1), 255, numpy.uint8)], axis=2)


def serial(pictures, results, order):
    for picture, result in zip(pictures, results):
        velumo.retouch(picture, order=order, out=result)


def threaded(pictures, results, order):
    workers = [threading.Thread(target=velumo.retouch, args=(picture,),
                                kwargs={"order": order, "out": result})
               for picture, result in zip(pictures, results)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()


def best_time(run, pictures, results, order, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run(pictures, results, order)
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--order", choices=["BGR", "RGB"], default="BGR")
    parser.add_argument("--channels", type=int, choices=[3, 4], default=3)
    arguments = parser.parse_args()

    order = arguments.order
    pictures = [photo_like(seed, arguments.channels) for seed in range(arguments.threads)]
    results = [numpy.empty_like(picture) for picture in pictures]
    serial(pictures, results, order)  # touches every page once
    one = best_time(serial, pictures, results, order, arguments.rounds)
    many = best_time(threaded, pictures, results, order, arguments.rounds)
    megapixels = pictures[0].shape[0] * pictures[0].shape[1] / 1e6
    print(f"{arguments.threads} pictures of {megapixels:.0f} MP, {order} with "
          f"{arguments.channels} channels, velumo {velumo.__version__}")
    print(f"one thread:   {one:.3f} s")
    print(f"{arguments.threads} threads:    {many:.3f} s")
    print(f"speed-up:     {one / many:.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
