# Benchmark: the same algorithm as loops.pas.
import math, sys, time

def collatz(n):
    steps = 0
    while n != 1:
        if n % 2 == 0:
            n = n // 2
        else:
            n = 3 * n + 1
        steps = steps + 1
    return steps

def weight(i):
    return math.sqrt(i) / (i + 1.5)

def main():
    total = 0
    for i in range(1, 20001):
        total = total + collatz(i)
    x = 0.0
    for i in range(1, 200001):
        x = x + weight(i)
    s = ''
    for i in range(1, 50001):
        s = s + str(i % 10)
    sevens = 0
    for i in range(1, len(s) + 1):
        if s[i - 1] == '7':
            sevens = sevens + 1
    print(total, round(x), len(s), sevens)

t0 = time.perf_counter()
main()
sys.stderr.write("%.6f\n" % (time.perf_counter() - t0))
