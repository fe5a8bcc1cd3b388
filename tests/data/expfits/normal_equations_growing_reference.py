#!/usr/bin/python3
# The least-squares residual of NormalEquationsTest's growing-component case: an offset, exp(-t/2) and
# exp(t/55) on 2001 points of a trace whose last five samples jump (numpy lstsq on column-scaled basis, and QR).
import numpy as np
n=2001
l=np.arange(n)
y=(100000000 + ((l*7919) % 1000 - 500)*200000).astype(float)
y[-5:]=[535000000,533732227,277008294,133750000,69727488]
A=np.column_stack([np.ones(n), np.exp(-l/2.0), np.exp(l/55.0)])
s=np.abs(A).max(0); c,*_=np.linalg.lstsq(A/s,y,rcond=None)
r=y-(A/s)@c; print(repr((r*r).sum()), [repr(v) for v in c/s])
# the same via QR in extended check
import scipy.linalg as sl
q,rr=np.linalg.qr(A/s); c2=sl.solve_triangular(rr,q.T@y); r2=y-(A/s)@c2; print(repr((r2*r2).sum()))
